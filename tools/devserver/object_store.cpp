/*
 * Keeps audio objects as files in one directory and serves them through signed, expiring links. A
 * key from newKey goes into signedPath, and the request that follows must pass _authorize before
 * its body is written or the file is served. Signing and checking share the clock and a secret
 * made for each instance, so links from an earlier instance no longer match although its files
 * remain. A key must match one pattern before it becomes a file path.
 */
#include "object_store.h"

#include "json_envelope.h"
#include "password_hash.h"

#include <fstream>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <regex>
#include <system_error>

namespace ketravo::devserver {

namespace {

constexpr int secretBytes = 32;
constexpr std::size_t chunkSize = 64 * 1024;

// Writes two digits per byte, high half first: 0xa3 gives "a3".
std::string hex(const unsigned char* bytes, unsigned int length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// CRYPTO_memcmp takes the same time wherever the texts differ, so timing does not tell how much of
// a signature matched. The sizes are compared first because it reads the same number of bytes from
// both.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Accepts digits only, so signs and spaces are refused. Any 18-digit number fits in 64 bits, which
// keeps stoll from throwing.
std::optional<std::int64_t> parseSeconds(const std::string& text)
{
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// "Memo.M4A" gives "m4a"; a name with no dot, or with an ending the pattern refuses, gives "bin".
// The result therefore always fits the last part of a valid key.
std::string extensionOf(std::string_view fileName)
{
    static const std::regex plain("[a-z0-9]{1,8}");
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) {
        return "bin";
    }
    std::string extension(fileName.substr(dot + 1));
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::regex_match(extension, plain) ? extension : "bin";
}

} // namespace

ObjectStore::ObjectStore(std::filesystem::path directory, Clock clock)
    : _directory(std::move(directory))
    , _clock(std::move(clock))
    , _secret(randomHex(secretBytes))
{
    // An existing directory is accepted and its files are kept.
    std::filesystem::create_directories(_directory);
}

// Only the extension comes from the file name; the rest is random, so equal names get different
// keys.
std::string ObjectStore::newKey(std::string_view fileName) const
{
    return "audio-" + randomHex(16) + "." + extensionOf(fileName);
}

// The link is bound to its method, so one signed for PUT does not work for GET. With the clock at
// 1000 and a lifetime of 60, it expires at 1060: still accepted at 1060, refused at 1061.
std::string ObjectStore::signedPath(std::string_view method, const std::string& key,
                                    std::chrono::seconds lifetime) const
{
    const std::int64_t expires = _clock() + lifetime.count();
    return "/storage/" + key + "?expires=" + std::to_string(expires) +
           "&signature=" + _signature(method, key, expires);
}

bool ObjectStore::isValidKey(std::string_view key)
{
    // Allows no slash and exactly one dot, so a key cannot lead out of the directory or name a
    // ".partial" file.
    static const std::regex pattern("[A-Za-z0-9-]{1,100}\\.[a-z0-9]{1,8}");
    return std::regex_match(key.begin(), key.end(), pattern);
}

void ObjectStore::write(const std::string& key, std::string_view bytes)
{
    const std::filesystem::path file = fileOf(key);
    // The bytes go to a second name first, so a reader of the key finds the old object or none
    // while the upload is being written.
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write the object " + key);
        }
    }
    // The block above has closed the stream, so its buffer is flushed before the rename puts the
    // file in place, replacing any earlier object.
    std::filesystem::rename(partial, file);
}

// An invalid key and a missing file both give nothing, while an empty object gives 0.
std::optional<std::uintmax_t> ObjectStore::size(const std::string& key) const
{
    if (!isValidKey(key)) {
        return std::nullopt;
    }
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(fileOf(key), error);
    if (error) {
        return std::nullopt;
    }
    return bytes;
}

// Throws on an invalid key, so callers given a key from outside check it first, as size and remove
// do.
std::filesystem::path ObjectStore::fileOf(const std::string& key) const
{
    if (!isValidKey(key)) {
        throw std::invalid_argument("not an object key: " + key);
    }
    return _directory / key;
}

// An invalid key or a missing file is ignored, so removing an object twice does no harm.
void ObjectStore::remove(const std::string& key)
{
    if (isValidKey(key)) {
        std::error_code ignored;
        std::filesystem::remove(fileOf(key), ignored);
    }
}

void ObjectStore::clear()
{
    // Leftover partial files go too, but the directory stays for later writes. The secret is
    // unchanged, so an unexpired link still passes the check and a GET then answers 404.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(_directory, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
}

void ObjectStore::addRoutes(Router& router)
{
    router.add("PUT", R"(/storage/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string key = req.matches[1];
                   // Runs before the write and throws on refusal, so a refused upload stores
                   // nothing.
                   _authorize(req, "PUT", key);
                   write(key, req.body);
                   res.status = 200;
                   res.set_header("ETag", "\"" + sha256Hex(req.body).substr(0, 32) + "\"");
               });
    router.add("GET", R"(/storage/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string key = req.matches[1];
                   _authorize(req, "GET", key);
                   serve(key, res);
               });
}

// Does not check a signature itself; the GET route calls _authorize first, and any other caller
// must decide who may read.
void ObjectStore::serve(const std::string& key, httplib::Response& res) const
{
    const std::optional<std::uintmax_t> bytes = size(key);
    if (!bytes) {
        throw ApiError(404, "not_found", "No such object.");
    }
    const std::filesystem::path file = fileOf(key);
    // The provider runs after serve has returned, so it captures the path by value. Each call
    // sends at most one chunk from the given offset: 150000 bytes go out as 65536, 65536 and
    // 18928. Returning false ends the transfer when nothing can be read or sent.
    res.set_content_provider(
        static_cast<std::size_t>(*bytes), "audio/mp4",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            std::string chunk(std::min(length, chunkSize), '\0');
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            return got > 0 && sink.write(chunk.data(), got);
        });
}

std::string ObjectStore::_signature(std::string_view method, std::string_view key,
                                    std::int64_t expires) const
{
    // The line breaks keep the parts distinct, and a valid key cannot contain one.
    const std::string message =
        std::string(method) + "\n" + std::string(key) + "\n" + std::to_string(expires);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), _secret.data(), static_cast<int>(_secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    return hex(digest, length);
}

void ObjectStore::_authorize(const httplib::Request& req, std::string_view method,
                             const std::string& key) const
{
    if (req.has_header("Authorization")) {
        throw ApiError(400, "authorization_not_allowed",
                       "A signed storage link must not carry an Authorization header.");
    }
    if (!isValidKey(key)) {
        throw ApiError(404, "not_found", "No such object.");
    }
    // A missing or malformed time is answered like a wrong signature.
    const std::optional<std::int64_t> expires = parseSeconds(req.get_param_value("expires"));
    if (!expires ||
        !sameText(req.get_param_value("signature"), _signature(method, key, *expires))) {
        throw ApiError(403, "signature_mismatch", "The storage link's signature does not match.");
    }
    // Checked after the signature, so the time compared is one this store signed; an altered time
    // gives signature_mismatch instead.
    if (*expires < _clock()) {
        throw ApiError(403, "request_expired", "The storage link has expired.");
    }
}

} // namespace ketravo::devserver
