#pragma once
// Work that every caller shares while it runs: the first call starts it, and calls made
// before it ends wait for the same outcome (its value or its exception) instead of
// starting it again. A SingleFlight destroyed while its work runs leaves the work to end
// for the callers already waiting.
//
//     SingleFlight<bool> _refresh;
//     QCoro::Task<bool> refreshSession() { return _refresh.run([this] { return _performRefresh();
//     }); }

#include "core/next_emission.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ketravo {

namespace detail {

// The end of one flight, for its waiters.
class FlightEnd : public QObject
{
    Q_OBJECT

signals:
    void finished();
};

} // namespace detail

template <typename T> class SingleFlight
{
public:
    using Work = std::function<QCoro::Task<T>()>;

    // Calls `work` only when no flight is running.
    QCoro::Task<T> run(Work work)
    {
        std::shared_ptr<Flight> flight = *_current;
        if (!flight) {
            flight = std::make_shared<Flight>();
            *_current = flight;
            _fly(_current, flight, std::move(work));
        }
        if (!flight->done) {
            co_await nextEmission(&flight->end, &detail::FlightEnd::finished);
        }
        if (flight->error) {
            std::rethrow_exception(flight->error);
        }
        // A copy: co_return moves from what it is given, and other waiters share the value.
        T value = *flight->value;
        co_return value;
    }

private:
    struct Flight
    {
        detail::FlightEnd end;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Shared with the running flight, which outlives this object when it must.
    using Slot = std::shared_ptr<std::shared_ptr<Flight>>;

    static QCoro::Task<void> _fly(Slot slot, std::shared_ptr<Flight> flight, Work work)
    {
        try {
            QCoro::Task<T> running = work();
            flight->value = co_await std::move(running);
        } catch (...) {
            flight->error = std::current_exception();
        }
        flight->done = true;
        if (*slot == flight) {
            slot->reset();
        }
        emit flight->end.finished();
    }

    Slot _current = std::make_shared<std::shared_ptr<Flight>>();
};

} // namespace ketravo
