#pragma once
// Password hashing for the dev server's accounts: PBKDF2-HMAC-SHA256 with a
// random salt and many iterations, stored as
// "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>" so the cost can rise later
// without invalidating stored hashes.

#include <string>
#include <string_view>

namespace ketravo::devserver {

std::string hashPassword(std::string_view password);
// Constant-time comparison; false for a malformed stored hash.
bool verifyPassword(std::string_view password, std::string_view stored);

// Hex of n random bytes from the system's secure generator.
std::string randomHex(int bytes);
// Hex SHA-256 of a text; tokens are kept only in this form.
std::string sha256Hex(std::string_view text);

} // namespace ketravo::devserver
