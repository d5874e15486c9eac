/*
 * Checks a minisign signature with libsodium. Both the key and the signature arrive as base64
 * around a whole text file, so each is decoded once to get the file's lines and again for the
 * lines that hold binary fields. The checks go from shape to key id, then the signature over the
 * data, then the one over the trusted comment; the first failure ends the call with its own
 * message.
 */
#include "update/minisign.hpp"

#include <optional>
#include <sodium.h>
#include <vector>

namespace tovrin::update {

namespace {

// The decoded form is shorter than the text, so a buffer of the text's size always fits, and it is
// then cut to the real length. Whitespace is skipped; with no end pointer given, any other
// leftover character makes the decoding fail.
std::optional<std::string> from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// A final newline adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(std::move(line));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    return out;
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

constexpr std::string_view trusted_prefix = "trusted comment: ";

} // namespace

Result<void> minisign_verify(std::string_view pubkey_b64, std::string_view signature_b64,
                             std::string_view data) {
    if (sodium_init() < 0)
        return fail("signature: the crypto library could not start");
    auto pub_file = from_base64(pubkey_b64);
    auto pub_lines = pub_file ? lines_of(*pub_file) : std::vector<std::string>{};
    // The second line holds the key: 2 bytes of algorithm, 8 of key id and 32 of Ed25519 key, 42
    // in all.
    auto pub = pub_lines.size() >= 2 ? from_base64(pub_lines[1]) : std::nullopt;
    if (!pub || pub->size() != 42 || pub->compare(0, 2, "Ed") != 0)
        return fail("the update public key is malformed");

    auto sig_file = from_base64(signature_b64);
    auto sig_lines = sig_file ? lines_of(*sig_file) : std::vector<std::string>{};
    if (sig_lines.size() < 4 || !sig_lines[2].starts_with(trusted_prefix))
        return fail("the signature is malformed");
    auto sig = from_base64(sig_lines[1]);
    auto global = from_base64(sig_lines[3]);
    // 74 bytes are the algorithm (2), the key id (8) and the signature (64); the global signature
    // is a bare 64 bytes.
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return fail("the signature is malformed");
    const std::string alg = sig->substr(0, 2);
    if (alg != "ED" && alg != "Ed")
        return fail("the signature algorithm is not supported");
    if (sig->compare(2, 8, *pub, 2, 8) != 0)
        return fail("the signature was made with another key");

    // Skips the algorithm and the key id, 2 + 8 bytes, in both buffers; the size checks above make
    // this valid.
    const unsigned char* pk = bytes(*pub) + 10;
    const unsigned char* signature = bytes(*sig) + 10;
    int ok;
    if (alg == "ED") {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(signature, hash, sizeof hash, pk);
    } else {
        ok = crypto_sign_verify_detached(
            signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
    }
    if (ok != 0)
        return fail("the signature does not match the file");

    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix or line ending, which ties the comment to this one signature.
    std::string signed_comment = sig->substr(10, 64) + sig_lines[2].substr(trusted_prefix.size());
    if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(),
                                    pk) != 0)
        return fail("the trusted comment signature does not match");
    return {};
}

} // namespace tovrin::update
