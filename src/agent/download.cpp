/*
 * Picks the origin downloads are fetched from, prepares the folder they land in, and supplies the
 * name check and the SHA-256 digest for what was fetched.
 */
#include "agent/download.hpp"

#include "commands/error_words.hpp"
#include "core/config.hpp"
#include "core/env.hpp"
#include "core/token.hpp"
#include "platform/dirs.hpp"

#include <sodium.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

std::string download_base() {
    return dev_mode() ? std::string(config::dev_origin) : config::service_origin();
}

Result<fs::path> download_directory() {
    auto data = platform::data_dir();
    if (!data)
        return fail(error_words::unknown_path);
    fs::path dir = *data / "bin";
    std::error_code ec;
    // A folder that is already there is no error here, so repeated calls give the same path.
    fs::create_directories(dir, ec);
    if (ec)
        return fail(sys_error_text(ec.value()));
    return dir;
}

bool plain_file_name(const std::string& name) {
    // Two dots are refused anywhere in the name, not just as a component: tool-1.2 passes, a..b
    // does not.
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return to_hex(digest, sizeof digest);
}

} // namespace tovrin::agent
