#pragma once
// Lines from a pipe through one 8192-byte buffer; "\n" and a "\r" before it removed.
#include "platform/unique_fd.hpp"

#include <string>

namespace tovrin::agent {

class LineReader {
public:
    explicit LineReader(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    LineReader(LineReader&&) = default;

    // False at the end of the output (a last line without "\n" is still returned) or on error.
    bool read_line(std::string& line);
    void close() { fd_.reset(); }

private:
    platform::UniqueFd fd_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

} // namespace tovrin::agent
