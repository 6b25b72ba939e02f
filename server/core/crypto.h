#pragma once

// Passwords and session tokens, all through libsodium.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvelta::server {

// Must run once before any other function here; throws when libsodium
// cannot start.
void init_crypto();

// An argon2id hash in libsodium's self-describing text form.
std::string hash_password(std::string_view password);
bool verify_password(const std::string& hash, std::string_view password);

// A fresh session token: 32 random bytes written as 64 lower-case hex digits.
std::string new_token();

// What the database keeps of a token: its BLAKE2b digest, never the token.
using TokenDigest = std::array<std::uint8_t, 32>;
TokenDigest token_digest(std::string_view token);

}  // namespace nuvelta::server
