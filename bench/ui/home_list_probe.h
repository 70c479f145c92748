#pragma once
// Watches the home screen's notes list inside the main window and times what it draws:
// whether the first note rows are on screen, the time from an action to the next swapped
// frame, and the work the UI thread did meanwhile (its CPU time).

#include <QQuickItem>
#include <QQuickView>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>

class QAbstractItemModel;

namespace ketravo::bench {

// CPU time the kernel counts for the calling thread or for the whole process (every
// thread), from the last restart(). Time the thread waits for events, or is preempted by
// other programs on a loaded machine, is not counted.
class CpuClock
{
public:
    static CpuClock ofThisThread() { return CpuClock(CLOCK_THREAD_CPUTIME_ID); }
    static CpuClock ofThisProcess() { return CpuClock(CLOCK_PROCESS_CPUTIME_ID); }

    double busyMs() const;
    void restart();

private:
    explicit CpuClock(clockid_t clock);
    double nowMs() const;

    clockid_t _clock;
    double _startMs = 0;
};

class HomeListProbe
{
public:
    explicit HomeListProbe(QQuickView& view);

    // The first item of the scene with this object name, if any.
    QQuickItem* item(const char* objectName) const;
    QQuickItem* notesList() const { return item("notesList"); }
    QAbstractItemModel* notesModel() const;

    // Whether a note row of the notes list is visible.
    bool showsNoteRows() const;

    // Runs `action` and waits for the first frame swapped once `done()` is true; the
    // milliseconds from the action to that frame, none when it did not come within
    // `timeout`.
    std::optional<double> timeToFrame(const std::function<void()>& action,
                                      const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout);

    // Spins the event loop until the process (every thread of it) has been nearly idle for
    // `idle` (at most `timeout`), as once the start-up sync is over; false on the timeout.
    static bool waitUntilIdle(std::chrono::milliseconds idle, std::chrono::milliseconds timeout);

    // Spins the event loop for the time given.
    static void spin(std::chrono::milliseconds time);

private:
    QQuickView& _view;
};

} // namespace ketravo::bench
