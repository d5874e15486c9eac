/*
 * Writes a whole buffer to a descriptor, going on after short or interrupted writes; a write of
 * zero bytes is reported as EIO.
 */
#include "platform/unique_fd.hpp"

#include <cerrno>

namespace tovrin::platform {

Result<void> write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(sys_error_text(n < 0 ? errno : EIO));
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

} // namespace tovrin::platform
