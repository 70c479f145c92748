/*
 * Keeps a clock that stands still until a test calls advance(), which goes from one due moment to
 * the next and fires what falls on each. Ticker callbacks run inside that call. A ticker's state
 * is shared between the list here and the handle given to the caller, so dropping the handle is
 * what stops it.
 */
#pragma once
// RecordingTimers moved by hand: advance() walks the fake time forward, firing each tick and
// ending each pause whose moment it passes, in time order.

#include "recording/completer.h"
#include "recording/recording_timers.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ketravo::test {

class ManualTimers final : public RecordingTimers
{
public:
    using ms = std::chrono::milliseconds;

    // Pauses still running end now, so that no waiting coroutine outlives the test.
    ~ManualTimers() override
    {
        // The list is emptied first, so a coroutine that resumes here and pauses again cannot
        // change the vector being walked.
        for (Pause& pause : std::exchange(_pauses, {})) {
            pause.done.complete(false);
        }
    }

    std::unique_ptr<Ticker> startTicker(ms period, std::function<void()> onTick) override
    {
        // The first tick comes one full period from now, not at once.
        auto state =
            std::make_shared<TickState>(TickState{period, _now + period, std::move(onTick)});
        _ticks.push_back(state);
        return std::make_unique<Handle>(state);
    }

    QCoro::Task<void> pause(ms length) override
    {
        Completer<bool> done;
        _pauses.push_back({_now + length, done});
        co_await done.future();
    }

    void advance(ms by)
    {
        const ms target = _now + by;
        for (;;) {
            // Finds the earliest moment not beyond the target. With a 1000 ms ticker,
            // advance(2500ms) from 0 stops at 1000 and 2000, then ends at 2500.
            std::optional<ms> next;
            for (const auto& tick : _ticks) {
                if (tick->running && tick->next <= target && (!next || tick->next < *next)) {
                    next = tick->next;
                }
            }
            for (const auto& pause : _pauses) {
                if (pause.at <= target && (!next || pause.at < *next)) {
                    next = pause.at;
                }
            }
            if (!next) {
                break;
            }
            _now = *next;
            fireDue();
        }
        _now = target;
    }

    int runningTickers() const
    {
        return static_cast<int>(std::count_if(_ticks.begin(), _ticks.end(),
                                              [](const auto& tick) { return tick->running; }));
    }

private:
    struct TickState
    {
        // Must be above zero: advance() ends only because each firing moves next forward.
        ms period;
        ms next;
        std::function<void()> onTick;
        bool running = true;
    };

    struct Handle final : Ticker
    {
        explicit Handle(std::shared_ptr<TickState> state)
            : state(std::move(state))
        {}
        ~Handle() override { state->running = false; }
        std::shared_ptr<TickState> state;
    };

    struct Pause
    {
        ms at;
        Completer<bool> done;
    };

    void fireDue()
    {
        // Walks a copy, since a callback may start a ticker or drop its own handle; the copied
        // pointers keep the states alive.
        for (const auto& tick : std::vector(_ticks)) {
            if (tick->running && tick->next == _now) {
                tick->next += tick->period;
                tick->onTick();
            }
        }
        // Due pauses leave the list before any is completed, because a resumed coroutine may call
        // pause() again.
        std::vector<Pause> due;
        std::erase_if(_pauses, [&](const Pause& pause) {
            if (pause.at == _now) {
                due.push_back(pause);
                return true;
            }
            return false;
        });
        for (Pause& pause : due) {
            pause.done.complete(true);
        }
    }

    ms _now{0};
    std::vector<std::shared_ptr<TickState>> _ticks;
    std::vector<Pause> _pauses;
};

} // namespace ketravo::test
