/*
 * Cuts what a descriptor delivers into lines, keeping bytes read past a newline in buf_, from pos_
 * on, for the next call.
 */
#include "agent/line_reader.hpp"

#include <cerrno>
#include <unistd.h>

namespace tovrin::agent {

bool LineReader::read_line(std::string& line) {
    line.clear();
    for (;;) {
        size_t nl = buf_.find('\n', pos_);
        if (nl != std::string::npos) {
            line.append(buf_, pos_, nl - pos_);
            pos_ = nl + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        // The unfinished part moves to the line before the refill, so "ab" followed by "c" and a
        // newline gives "abc".
        line.append(buf_, pos_, std::string::npos);
        buf_.clear();
        pos_ = 0;
        if (eof_ || !fd_)
            return false;
        char chunk[8192];
        ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // An unterminated last line is returned once; a read error returns false.
        if (n <= 0) {
            eof_ = true;
            if (n == 0 && !line.empty()) {
                if (line.back() == '\r')
                    line.pop_back();
                return true;
            }
            return false;
        }
        buf_.assign(chunk, static_cast<size_t>(n));
    }
}

} // namespace tovrin::agent
