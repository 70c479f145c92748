#pragma once
// Watches one QNetworkReply through its phases and enforces the three
// time-outs separately, which Qt's single transfer time-out cannot:
// connect (until the first bytes of the request are written, which includes
// waiting for a free connection), send (idle time between body writes) and
// receive (idle time between pieces of the answer). A limit of zero is no
// limit. Beside them, an overall deadline and a cap on the answer's body.
// On a time-out, the deadline, a body over the cap or a cancellation the
// reply is aborted and the reason kept.

#include "api/cancel_token.h"
#include "api/http_types.h"
#include "api/transport_failure.h"

#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <optional>

namespace ketravo {

class TransferMonitor : public QObject
{
    Q_OBJECT

public:
    TransferMonitor(QNetworkReply* reply, Timeouts timeouts, ResponseLimits limits, bool stream,
                    CancelToken* cancelToken);

    // Why the monitor aborted the reply, if it did.
    std::optional<TransportFailure::Kind> abortReason() const { return _abortReason; }
    // Finished, or (for a stream) the final status and headers have arrived.
    bool isSettled() const { return _settled; }

signals:
    void settled();
    // New body bytes or the end of the reply.
    void progressed();

private:
    enum class Phase
    {
        connecting,
        sending,
        receiving,
        done
    };

    void _enter(Phase phase);
    void _onWritten(bool complete);
    void _onReceived();
    void _onDownloadProgress(qint64 received, qint64 total);
    void _onFinished();
    void _onTimeout();
    void _abort(TransportFailure::Kind reason);
    void _settle();

    QNetworkReply* _reply;
    Timeouts _timeouts;
    qint64 _maxBodyBytes;
    bool _stream;
    Phase _phase = Phase::connecting;
    QTimer _timer;
    QTimer _deadline;
    bool _settled = false;
    std::optional<TransportFailure::Kind> _abortReason;
};

} // namespace ketravo
