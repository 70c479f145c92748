#pragma once
// Counts pieces of work in progress, so that someone can wait until none is left
// (a drain, event handling) before pulling the ground from under them. Each piece
// holds a Ticket for as long as it runs; the Ticket keeps the counter alive, so work
// may outlive the object that started it.
//
//     const PendingWork::Ticket running = _pending->begin();
//     ...
//     co_await _pending->untilIdle();  // elsewhere

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

namespace ketravo {

class PendingWork : public QObject, public std::enable_shared_from_this<PendingWork>
{
    Q_OBJECT

public:
    class Ticket
    {
    public:
        explicit Ticket(std::shared_ptr<PendingWork> work);
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        std::shared_ptr<PendingWork> _work;
    };

    static std::shared_ptr<PendingWork> create();

    Ticket begin() { return Ticket(shared_from_this()); }
    bool isIdle() const { return _running == 0; }
    // Completes once no piece of work is running: at once when none is.
    QCoro::Task<void> untilIdle();

signals:
    void becameIdle();

private:
    PendingWork() = default;

    int _running = 0;
};

} // namespace ketravo
