/*
 * Holds one message, its undo action and a single-shot timer; the timeout and undo() both end in
 * close().
 */
#include "ui/common/undo_message_model.h"

namespace ketravo {

UndoMessageModel::UndoMessageModel(std::chrono::milliseconds showTime, QObject* parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(showTime);
    connect(&_timer, &QTimer::timeout, this, &UndoMessageModel::close);
}

void UndoMessageModel::show(QString text, std::function<void()> undo)
{
    _text = std::move(text);
    _undo = std::move(undo);
    _visible = true;
    _timer.start();
    emit changed();
}

void UndoMessageModel::undo()
{
    if (!_visible) {
        return;
    }
    // Taken out first because close() clears _undo, and run last so that a message the action
    // shows is not closed here.
    auto action = std::move(_undo);
    close();
    if (action) {
        action();
    }
}

void UndoMessageModel::close()
{
    _timer.stop();
    _undo = nullptr;
    if (_visible) {
        _visible = false;
        emit changed();
    }
}

} // namespace ketravo
