/*
 * Draws random bytes into a stack buffer and spells them as hex, two digits a byte, so a token's
 * length is fixed.
 */
#include "core/token.hpp"

#include <cerrno>
#include <sys/random.h>

namespace tovrin {

std::string to_hex(const unsigned char* data, size_t len) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (size_t i = 0; i < len; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

Result<std::string> new_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so got marks
        // where the next call continues.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("random: " + sys_error_text(errno));
        }
        got += static_cast<size_t>(n);
    }
    return to_hex(bytes, sizeof bytes);
}

} // namespace tovrin
