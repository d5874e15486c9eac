#pragma once
// The folder_walk answer, put together from each directory's share in walk order, so that
// directories may be listed in any order and on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::folder {

// One directory's share of the answer, as its lister found it.
class ListedDir {
public:
    // `prefix` and `name` are UTF-8; the path is the name alone when the prefix is empty.
    void add_file(std::string_view prefix, std::string_view name, uint64_t size, uint64_t mtime_ms);
    void add_secret() { secrets_at_.push_back(file_ends_.size()); }
    size_t file_count() const { return file_ends_.size(); }

private:
    friend class WalkAnswer;
    std::string files_;              // file objects joined by ','
    std::vector<size_t> file_ends_;  // where each object ends in files_
    std::vector<size_t> secrets_at_; // files listed before each secret directory
};

class WalkAnswer {
public:
    explicit WalkAnswer(size_t limit);

    // Takes the directory's files and counts its secret directories as a walk listing
    // it entry by entry would; false once the limit has ended the walk.
    bool take(ListedDir&& dir);

    // The files taken since the last part, as a JSON array, once they reach `min_bytes`;
    // the answer then holds only the files after it.
    std::optional<std::string> take_part(size_t min_bytes);

    // {"files":[...],"secrets":N,"more":B}
    std::string finish() &&;

private:
    size_t limit_;
    size_t count_ = 0;
    size_t secrets_ = 0;
    bool more_ = false;
    std::vector<std::string> pieces_; // joined once, into one exact allocation
    size_t pieces_size_ = 0;

    std::string joined(std::string_view head, size_t extra) const;
};

} // namespace tovrin::folder
