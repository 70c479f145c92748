/*
 * Maps an account and key to the uid first created for them, running the callbacks under the lock.
 */
#include "idempotency_keys.h"

namespace ketravo::devserver {

std::pair<std::string, bool>
IdempotencyKeys::once(std::int64_t userId, const std::string& key,
                      const std::function<bool(const std::string&)>& exists,
                      const std::function<std::string()>& create)
{
    if (key.empty()) {
        return {create(), true};
    }
    // Held through both callbacks, so neither may call back into this object.
    const std::lock_guard lock(_mutex);
    const auto known = _uids.find({userId, key});
    if (known != _uids.end() && exists(known->second)) {
        return {known->second, false};
    }
    std::string uid = create();
    // Reached only if create did not throw.
    _uids[{userId, key}] = uid;
    return {std::move(uid), true};
}

void IdempotencyKeys::clear()
{
    const std::lock_guard lock(_mutex);
    _uids.clear();
}

} // namespace ketravo::devserver
