#pragma once
// The dev server's stand-in for object storage: audio files kept under
// <data directory>/objects by keys the server makes up itself, and the
// signed links that reach them without a bearer token. A link is
// "/storage/<key>?expires=<unix seconds>&signature=<hex>", where the signature
// is an HMAC-SHA256 over method, key and expiry with a secret drawn at start.
// Routes: PUT /storage/<key> (an upload) and GET /storage/<key> (a download),
// both refusing any request that carries an Authorization header, a bad
// signature or a link past its expiry.

#include "router.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ketravo::devserver {

class ObjectStore
{
public:
    using Clock = std::function<std::int64_t()>; // Unix seconds

    ObjectStore(std::filesystem::path directory, Clock clock);

    // A fresh key such as "audio-<32 hex>.m4a"; the extension is kept only when it is plain.
    std::string newKey(std::string_view fileName) const;
    // The path and query of a link allowing method on key for the lifetime.
    std::string signedPath(std::string_view method, const std::string& key,
                           std::chrono::seconds lifetime) const;

    // Keys this store made: letters, digits, '-' and one '.'; nothing that could leave the
    // directory.
    static bool isValidKey(std::string_view key);

    void write(const std::string& key, std::string_view bytes);
    std::optional<std::uintmax_t> size(const std::string& key) const;
    // The file behind the key; only for keys that pass isValidKey.
    std::filesystem::path fileOf(const std::string& key) const;
    void remove(const std::string& key);
    // Removes every object.
    void clear();
    // Answers with the object's bytes as "audio/mp4", read from disk piece by piece;
    // ApiError 404 when there is no such object.
    void serve(const std::string& key, httplib::Response& res) const;

    void addRoutes(Router& router);

private:
    std::string _signature(std::string_view method, std::string_view key,
                           std::int64_t expires) const;
    // Throws ApiError unless the request may use this key.
    void _authorize(const httplib::Request& req, std::string_view method,
                    const std::string& key) const;

    std::filesystem::path _directory;
    Clock _clock;
    std::string _secret;
};

} // namespace ketravo::devserver
