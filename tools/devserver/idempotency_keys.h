#pragma once
// Which item a create with an Idempotency-Key header made, per account, so that a
// repeated create (a client that lost the answer, or died before keeping the uid)
// gets the item it already made instead of a second one. Kept in memory: a key only
// has to outlive a retry. Thread-safe; creates under one key never run side by side.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ketravo::devserver {

class IdempotencyKeys
{
public:
    // The uid an earlier create under this account and key made, while `exists` still
    // finds it; otherwise the uid `create` returns, remembered for the key. The flag
    // tells whether `create` ran. An empty key always creates.
    std::pair<std::string, bool> once(std::int64_t userId, const std::string& key,
                                      const std::function<bool(const std::string&)>& exists,
                                      const std::function<std::string()>& create);
    void clear();

private:
    std::mutex _mutex;
    std::map<std::pair<std::int64_t, std::string>, std::string> _uids;
};

} // namespace ketravo::devserver
