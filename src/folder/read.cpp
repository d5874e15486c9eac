#include "folder/read.hpp"

#include "folder/confine.hpp"
#include "folder/paths.hpp"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace tovrin::folder {

namespace {

constexpr uint64_t REFUSED = ~uint64_t{0};

std::string le(uint64_t v, int bytes) {
    std::string out(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

bool readable_name(const std::vector<std::string>& parts) {
    return std::none_of(parts.begin(), parts.end(),
                        [](const auto& p) { return in_secret_dirs(p); }) &&
           !is_secret_file(parts.back());
}

// A regular file within the size limit, open for reading, with the size it had then.
struct OpenFile {
    platform::UniqueFd fd;
    uint64_t size = 0;
};

std::optional<OpenFile> open_readable(int parent, const std::string& name) {
    platform::UniqueFd fd(
        ::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > READ_FILE_LIMIT)
        return std::nullopt;
    return OpenFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

// The answer as it is made: the header and copied contents in shared memory, the
// contents of passed files as spans between them.
class Answer {
public:
    Answer(platform::SharedMemory memory, size_t header)
        : memory_(std::move(memory)), header_(header) {}

    size_t contents() const { return memory_.size() + passed_ - header_; }

    bool may_pass(const OpenFile& f) const {
        return f.size >= PASS_FILE_FROM && files_.size() < PASS_FILES_MAX;
    }
    uint64_t pass(OpenFile f) {
        files_.push_back({std::move(f.fd), memory_.size() + passed_, f.size});
        passed_ += f.size;
        return f.size;
    }
    // Reading goes on past the size fstat gave, so a file that grew meanwhile is read in
    // full, as far as `room` allows; a failed read leaves the answer as it was.
    std::optional<uint64_t> copy(const OpenFile& f, size_t room) {
        auto got = memory_.append_file(f.fd.get(), room);
        return got ? std::optional<uint64_t>(*got) : std::nullopt;
    }

    Result<platform::Bytes> finish(const std::string& records) && {
        TRY(memory_.write_at(0, records));
        TRY(memory_.seal());
        if (files_.empty())
            return platform::Bytes(std::move(memory_));
        return platform::Bytes(platform::MemoryAndFiles{std::move(memory_), std::move(files_)});
    }

private:
    platform::SharedMemory memory_;
    size_t header_;
    std::vector<platform::FileSpan> files_;
    size_t passed_ = 0;
};

} // namespace

Result<platform::Bytes> read_files(const std::filesystem::path& root,
                                   const std::vector<std::string>& paths, bool pass_files) {
    const size_t n = paths.size();
    const size_t header = 4 + 8 * n;
    // The answer is made in shared memory that the page reads directly: the kernel
    // copies each file there, and nothing is copied again on the way out.
    auto memory = TRY(platform::SharedMemory::create());
    TRY(memory.append(std::string(header, '\0')));
    Answer answer(std::move(memory), header);
    std::string records = le(n, 4);
    // A file that grows while read never takes the contents past this.
    const size_t capacity = READ_TOTAL_LIMIT + READ_FILE_LIMIT;
    auto rootfd = open_dir(root);
    for (size_t i = 0; i < n; ++i) {
        uint64_t record = REFUSED;
        auto parts = split_relative(paths[i]);
        if (rootfd && parts && readable_name(*parts) && answer.contents() < READ_TOTAL_LIMIT) {
            auto target = resolve_inside(rootfd->get(), std::move(*parts), false);
            auto file = target ? open_readable(target->parent(), target->name()) : std::nullopt;
            if (file && pass_files && answer.may_pass(*file))
                record = answer.pass(std::move(*file));
            else if (file)
                record = answer.copy(*file, capacity - answer.contents()).value_or(REFUSED);
        }
        records += le(record, 8);
    }
    return std::move(answer).finish(records);
}

} // namespace tovrin::folder
