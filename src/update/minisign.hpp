#pragma once
#include "core/result.hpp"

#include <string>
#include <string_view>

namespace tovrin::update {

// Verifies `data` against a minisign signature. `pubkey_b64` is the base64 text of a
// public-key file, `signature_b64` the base64 text of a whole .minisig file. Checks the
// key id, the signature over the data ("ED" prehashed with BLAKE2b-512, or legacy "Ed")
// and the global signature over the signature and the trusted comment.
Result<void> minisign_verify(std::string_view pubkey_b64, std::string_view signature_b64,
                             std::string_view data);

} // namespace tovrin::update
