/*
 * Turns passwords into self-describing hash strings, checks passwords against them, and supplies
 * random and SHA-256 hex. hashPassword draws a salt, derives a key and joins scheme, rounds, salt
 * and key with '$'; verifyPassword splits that string and derives again with the salt and rounds
 * found in it. Both go through derive, so changing its algorithm makes existing hashes stop
 * matching.
 */
#include "password_hash.h"

#include <charconv>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>
#include <vector>

namespace ketravo::devserver {

namespace {

constexpr int iterations = 310000;
constexpr int saltBytes = 16;
// verifyPassword demands exactly this length, so changing it makes every hash stored with the old
// length fail.
constexpr int hashBytes = 32;
constexpr std::string_view scheme = "pbkdf2_sha256";

std::string toHex(const unsigned char* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High four bits first: 0xaf gives digits 10 and 15, hence "af".
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 0x0f];
    }
    return hex;
}

// Inverse of toHex. An odd length or a non-hex character gives an empty vector, just as empty
// input does, so callers check the size.
std::vector<unsigned char> fromHex(std::string_view hex)
{
    std::vector<unsigned char> bytes;
    if (hex.size() % 2 != 0) {
        return bytes;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // For "1g" the parse succeeds with 1 but stops one character early; only the end check
        // rejects it.
        if (error != std::errc() || end != hex.data() + i + 2) {
            return {};
        }
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int rounds)
{
    std::vector<unsigned char> key(hashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), rounds, EVP_sha256(), hashBytes,
                          key.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return key;
}

// Empty parts are kept: "a$$b" gives three. The views point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::string randomHex(int bytes)
{
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
    if (RAND_bytes(buffer.data(), bytes) != 1) {
        throw std::runtime_error("no secure random bytes available");
    }
    return toHex(buffer.data(), buffer.size());
}

std::string sha256Hex(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return toHex(digest, sizeof digest);
}

std::string hashPassword(std::string_view password)
{
    const std::vector<unsigned char> salt = fromHex(randomHex(saltBytes));
    const std::vector<unsigned char> key = derive(password, salt, iterations);
    // With the current constants this is 13 + 1 + 6 + 1 + 32 + 1 + 64 = 118 characters.
    return std::string(scheme) + "$" + std::to_string(iterations) + "$" +
           toHex(salt.data(), salt.size()) + "$" + toHex(key.data(), key.size());
}

bool verifyPassword(std::string_view password, std::string_view stored)
{
    const std::vector<std::string_view> parts = split(stored, '$');
    if (parts.size() != 4 || parts[0] != scheme) {
        return false;
    }
    int rounds = 0;
    const auto [end, error] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
    const std::vector<unsigned char> salt = fromHex(parts[2]);
    const std::vector<unsigned char> expected = fromHex(parts[3]);
    // The size must be checked before CRYPTO_memcmp, which reads hashBytes from both buffers
    // whatever they hold.
    if (error != std::errc() || rounds <= 0 || salt.empty() || expected.size() != hashBytes) {
        return false;
    }
    const std::vector<unsigned char> actual = derive(password, salt, rounds);
    return CRYPTO_memcmp(actual.data(), expected.data(), hashBytes) == 0;
}

} // namespace ketravo::devserver
