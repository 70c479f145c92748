#pragma once
// Owns a QNetworkReply for the coroutine that awaits it. The manager is the
// reply's Qt parent and may delete it first; the handle notices that instead
// of keeping a dangling pointer.

#include <QNetworkReply>
#include <QPointer>

namespace ketravo {

class ReplyHandle
{
public:
    explicit ReplyHandle(QNetworkReply* reply)
        : _reply(reply)
    {}
    ~ReplyHandle()
    {
        if (_reply) {
            _reply->disconnect();
            _reply->abort();
            _reply->deleteLater();
        }
    }

    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;

    QNetworkReply* get() const { return _reply.data(); }
    QNetworkReply* operator->() const { return _reply.data(); }
    explicit operator bool() const { return !_reply.isNull(); }

private:
    QPointer<QNetworkReply> _reply;
};

} // namespace ketravo
