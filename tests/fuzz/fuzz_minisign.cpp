#include "update/minisign.hpp"

#include <cstdint>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

std::string base64(std::string_view raw) {
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::vector<std::string_view> split(std::string_view text, char sep, size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        size_t at = text.find(sep);
        if (at == std::string_view::npos)
            break;
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.push_back(text);
    out.resize(parts);
    return out;
}

} // namespace

// The first byte chooses the form: odd bytes give the key file, the signature file and the
// data as raw texts separated by NUL; even bytes give the decoded fields, which are encoded
// into well-formed files so that the later checks are reached. No input may verify: there
// is no valid signature without the secret key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    tovrin::Result<void> verdict;
    if (data[0] & 1) {
        auto p = split(rest, '\0', 3);
        verdict = tovrin::update::minisign_verify(p[0], p[1], p[2]);
    } else {
        auto p = split(rest, '\0', 5);
        std::string key_file = "untrusted comment: key\n" + base64(p[0]) + "\n";
        std::string sig_file = "untrusted comment: sig\n" + base64(p[1]) +
                               "\ntrusted comment: " + std::string(p[2]) + "\n" + base64(p[3]) +
                               "\n";
        verdict = tovrin::update::minisign_verify(base64(key_file), base64(sig_file), p[4]);
    }
    if (verdict)
        __builtin_trap();
    return 0;
}
