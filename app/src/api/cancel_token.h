#pragma once
// Cancels the requests it was given to. One token may serve several requests;
// a request started with an already-cancelled token fails at once.

#include <QObject>

namespace ketravo {

class CancelToken : public QObject
{
    Q_OBJECT

public:
    bool isCancelled() const { return _cancelled; }

    void cancel()
    {
        if (!_cancelled) {
            _cancelled = true;
            emit cancelled();
        }
    }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};

} // namespace ketravo
