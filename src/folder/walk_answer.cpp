/*
 * Builds the walk's JSON as text, without a document tree. Each ListedDir collects its file
 * objects and their end offsets, and WalkAnswer takes these in walk order, cuts them at the limit
 * and joins them into parts or the final answer. Sending a part clears the held pieces but not the
 * counts, so the limit and the secrets total span the whole walk.
 */
#include "folder/walk_answer.hpp"

#include "core/json.hpp"

#include <algorithm>
#include <charconv>

namespace tovrin::folder {

namespace {

// Names rarely need escaping; those that do go through the JSON library.
bool plain_json_text(std::string_view s) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass as plain; as negative chars they would
    // compare below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == '"' || c == '\\')
            return false;
    return true;
}

void append_escaped(std::string& out, std::string_view text) {
    if (plain_json_text(text)) {
        out += text;
        return;
    }
    std::string quoted = compact(json(std::string(text)));
    // Drops the quotes the library adds: a"b is dumped as six characters, of which the middle four
    // are kept.
    out.append(quoted, 1, quoted.size() - 2);
}

void append_number(std::string& out, uint64_t value) {
    // The largest uint64_t has 20 digits, and to_chars writes no terminator.
    char num[24];
    auto end = std::to_chars(num, num + sizeof num, value).ptr;
    out.append(num, end);
}

} // namespace

void ListedDir::add_file(std::string_view prefix, std::string_view name, uint64_t size,
                         uint64_t mtime_ms) {
    if (!files_.empty())
        files_ += ',';
    files_ += R"({"path":")";
    if (!prefix.empty()) {
        append_escaped(files_, prefix);
        files_ += '/';
    }
    append_escaped(files_, name);
    files_ += R"(","size":)";
    append_number(files_, size);
    files_ += ",\"mtime\":";
    append_number(files_, mtime_ms);
    files_ += '}';
    // Recorded before the next object's comma, so cutting files_ here leaves whole objects with no
    // trailing comma.
    file_ends_.push_back(files_.size());
}

WalkAnswer::WalkAnswer(size_t limit) : limit_(limit) {}

bool WalkAnswer::take(ListedDir&& dir) {
    if (more_)
        return false;
    // count_ never passes limit_, so the subtraction cannot wrap. With limit 5, three files
    // counted and four offered, two are taken and the text is cut at file_ends_[1].
    const size_t taken = std::min(limit_ - count_, dir.file_count());
    if (taken > 0) {
        dir.files_.resize(dir.file_ends_[taken - 1]);
        pieces_size_ += dir.files_.size();
        pieces_.push_back(std::move(dir.files_));
        count_ += taken;
    }
    // The file that reaches the limit sets this by itself. If two files were taken then, a secret
    // directory recorded at 1 counts and one recorded at 2 does not.
    more_ = count_ >= limit_;
    // The walk ends at the limit-reaching file: secret directories listed after it are
    // never seen.
    secrets_ +=
        more_ ? static_cast<size_t>(std::count_if(dir.secrets_at_.begin(), dir.secrets_at_.end(),
                                                  [&](size_t at) { return at < taken; }))
              : dir.secrets_at_.size();
    return !more_;
}

std::string WalkAnswer::joined(std::string_view head, size_t extra) const {
    std::string out;
    out.reserve(head.size() + pieces_size_ + pieces_.size() + extra);
    out += head;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        if (i > 0)
            out += ',';
        out += pieces_[i];
    }
    return out;
}

std::optional<std::string> WalkAnswer::take_part(size_t min_bytes) {
    // With no pieces held there is no part, even for min_bytes 0, so an empty array is never sent.
    // The size leaves out the commas between pieces.
    if (pieces_.empty() || pieces_size_ < min_bytes)
        return std::nullopt;
    std::string part = joined("[", 1);
    part += ']';
    pieces_.clear();
    pieces_size_ = 0;
    return part;
}

std::string WalkAnswer::finish() && {
    constexpr std::string_view tail = "],\"secrets\":";
    // The 48 spare bytes cover what follows the tail: up to 20 digits, 8 for the "more" key, 5 for
    // "false" and the brace, 34 in all.
    std::string out = joined("{\"files\":[", tail.size() + 48);
    out += tail;
    append_number(out, secrets_);
    out += ",\"more\":";
    out += more_ ? "true" : "false";
    out += '}';
    return out;
}

} // namespace tovrin::folder
