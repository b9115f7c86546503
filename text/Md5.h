#pragma once
// MD5 message digest (RFC 1321), used to store and compare passwords.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessel::text {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest Md5(std::span<const std::uint8_t> bytes);
Md5Digest Md5(std::string_view text);

// The digest as 32 upper-case hexadecimal digits.
std::string Md5Hex(std::span<const std::uint8_t> bytes);
std::string Md5Hex(std::string_view text);

}  // namespace tessel::text
