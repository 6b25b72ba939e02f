/*
 * Passwords get a slow hash with a random salt, so equal passwords give different texts; tokens
 * get a fast, unkeyed digest, the same for the same token in every run.
 */
#include "core/crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace nuvelta::server {

void init_crypto() {
  // A repeated call returns 1, which is no failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::string hash_password(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  // Stops at the first zero byte, leaving out the array's padding.
  return std::string(out.data());
}

// Salt and cost limits come from `hash` itself, so hashes made under other limits still verify.
bool verify_password(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_token() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 65 chars: 64 digits and the terminating zero sodium_bin2hex writes, which the returned string
  // leaves out.
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return std::string(hex.data(), bytes.size() * 2);
}

TokenDigest token_digest(std::string_view token) {
  TokenDigest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  return digest;
}

}  // namespace nuvelta::server
