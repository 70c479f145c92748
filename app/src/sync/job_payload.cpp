#include "sync/job_payload.h"

#include <stdexcept>

namespace ketravo {

Json idPayload(const char* key, const QString& id)
{
    return Json{{key, id.toStdString()}};
}

std::optional<QString> payloadId(const SyncJob& job, const char* key)
{
    const Json payload = Json::parse(job.payloadJson.toStdString(), nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) {
        throw std::runtime_error("job payload is not a JSON object: " +
                                 job.payloadJson.toStdString());
    }
    const auto id = payload.find(key);
    if (id == payload.end() || !id->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(id->get<std::string>());
}

QCoro::Task<void> runForPayloadId(SyncJob job, const char* key,
                                  std::function<QCoro::Task<void>(QString)> step)
{
    const std::optional<QString> id = payloadId(job, key);
    if (id) {
        QCoro::Task<void> running = step(*id);
        co_await std::move(running);
    }
}

} // namespace ketravo
