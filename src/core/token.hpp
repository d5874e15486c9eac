#pragma once
#include "core/result.hpp"

#include <string>

namespace tovrin {

// 16 bytes from the system's cryptographic generator as 32 lowercase hex digits.
// Fails with "random: <error>" when the generator yields nothing.
Result<std::string> new_token();

std::string to_hex(const unsigned char* data, size_t len);

} // namespace tovrin
