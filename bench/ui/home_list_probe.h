#pragma once
// Watches the home screen's notes list inside the main window and times what it draws:
// whether the first note rows are on screen, the time from an action to the next swapped
// frame, and the work the UI thread did meanwhile (its time not spent waiting for events).

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <chrono>
#include <functional>
#include <optional>

class QAbstractItemModel;

namespace ketravo::bench {

// The UI thread's busy time: wall time minus the time its event loop slept.
class UiThreadClock
{
public:
    UiThreadClock();
    ~UiThreadClock();
    UiThreadClock(const UiThreadClock&) = delete;
    UiThreadClock& operator=(const UiThreadClock&) = delete;

    // Busy milliseconds since the last restart().
    double busyMs() const;
    void restart();

private:
    QElapsedTimer _wall;
    qint64 _sleptNs = 0;
    qint64 _sleepingSinceNs = -1;
    QMetaObject::Connection _blocking;
    QMetaObject::Connection _waking;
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

    // Spins the event loop until the UI thread has been nearly idle for `idle` (at most
    // `timeout`), as after the start-up sync; false on the timeout.
    static bool waitUntilIdle(std::chrono::milliseconds idle, std::chrono::milliseconds timeout);

    // Spins the event loop for the time given.
    static void spin(std::chrono::milliseconds time);

private:
    QQuickView& _view;
};

} // namespace ketravo::bench
