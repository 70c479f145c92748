/*
 * Moves through connecting, sending, receiving and done, never backwards, as the reply's signals
 * come in. One idle timer serves the phases: progress re-enters a phase and restarts it, and when
 * it fires the current phase decides the failure kind. Time-outs, the deadline, the body cap and a
 * cancellation go through _abort(), which makes the reply finish, so aborted and normal replies
 * end alike in _onFinished().
 */
#include "api/transfer_monitor.h"

namespace ketravo {

TransferMonitor::TransferMonitor(QNetworkReply* reply, Timeouts timeouts, ResponseLimits limits,
                                 bool stream, CancelToken* cancelToken)
    : _reply(reply)
    , _timeouts(timeouts)
    , _maxBodyBytes(limits.maxBodyBytes)
    , _stream(stream)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &TransferMonitor::_onTimeout);
    if (limits.deadline.count() > 0) {
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this,
                [this] { _abort(TransportFailure::Kind::deadlineExceeded); });
        _deadline.start(limits.deadline);
    }
    if (_maxBodyBytes > 0) {
        connect(reply, &QNetworkReply::downloadProgress, this,
                &TransferMonitor::_onDownloadProgress);
    }
    // A report of zero bytes leaves the connect limit running. Qt gives a total of -1 when the
    // length is unknown, so 10 of -1 counts as sending, not as complete.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (sent > 0) {
            _onWritten(total > 0 && sent >= total);
        }
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { _onWritten(true); });
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferMonitor::_onReceived);
    connect(reply, &QNetworkReply::readyRead, this, &TransferMonitor::_onReceived);
    connect(reply, &QNetworkReply::finished, this, &TransferMonitor::_onFinished);
    if (cancelToken) {
        connect(cancelToken, &CancelToken::cancelled, this,
                [this] { _abort(TransportFailure::Kind::cancelled); });
    }
    _enter(Phase::connecting);
}

// Re-entering the current phase renews its idle limit: with a receive limit of 30 s, a piece
// arriving at 29 s allows silence until 59 s.
void TransferMonitor::_enter(Phase phase)
{
    _phase = phase;
    std::chrono::milliseconds limit{0};
    switch (phase) {
    case Phase::connecting:
        limit = _timeouts.connect;
        break;
    case Phase::sending:
        limit = _timeouts.send;
        break;
    case Phase::receiving:
        limit = _timeouts.receive;
        break;
    case Phase::done:
        break;
    }
    if (limit.count() > 0) {
        _timer.start(limit);
    } else {
        // Otherwise the previous phase's limit would run on into a phase that has none.
        _timer.stop();
    }
}

void TransferMonitor::_onWritten(bool complete)
{
    if (_phase == Phase::connecting || _phase == Phase::sending) {
        _enter(complete ? Phase::receiving : Phase::sending);
    }
}

void TransferMonitor::_onReceived()
{
    if (_phase == Phase::done) {
        return;
    }
    _enter(Phase::receiving);
    if (_stream && !_settled) {
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A redirect is followed by Qt and is not the final answer.
        if (status.isValid() && (status.toInt() < 300 || status.toInt() >= 400)) {
            _settle();
        }
    }
    emit progressed();
}

// A total of -1 means no announced length; then only the received count can pass the cap.
void TransferMonitor::_onDownloadProgress(qint64 received, qint64 total)
{
    // The announced length refuses a huge body before any of it is buffered.
    if (received > _maxBodyBytes || total > _maxBodyBytes) {
        _abort(TransportFailure::Kind::bodyTooLarge);
    }
}

void TransferMonitor::_onFinished()
{
    _phase = Phase::done;
    _timer.stop();
    _deadline.stop();
    _settle();
    emit progressed();
}

void TransferMonitor::_onTimeout()
{
    switch (_phase) {
    case Phase::connecting:
        _abort(TransportFailure::Kind::connectionTimeout);
        break;
    case Phase::sending:
        _abort(TransportFailure::Kind::sendTimeout);
        break;
    case Phase::receiving:
        _abort(TransportFailure::Kind::receiveTimeout);
        break;
    case Phase::done:
        break;
    }
}

void TransferMonitor::_abort(TransportFailure::Kind reason)
{
    if (_phase == Phase::done) {
        return;
    }
    // Stored before abort(), which emits finished() before it returns: listeners reached through
    // _onFinished() may already ask for the reason.
    _abortReason = reason;
    _reply->abort();
}

void TransferMonitor::_settle()
{
    if (!_settled) {
        // Set before the signal, so listeners see isSettled() as true and a nested call cannot
        // emit twice.
        _settled = true;
        emit settled();
    }
}

} // namespace ketravo
