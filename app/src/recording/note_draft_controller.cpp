/*
 * Holds the draft's texts; setting a text to its present value emits nothing, which keeps two-way
 * bindings from looping.
 */
#include "recording/note_draft_controller.h"

namespace ketravo {

void NoteDraftController::setTitle(QString title)
{
    if (title != _title) {
        _title = std::move(title);
        emit changed();
    }
}

void NoteDraftController::setBody(QString body)
{
    if (body != _body) {
        _body = std::move(body);
        emit changed();
    }
}

void NoteDraftController::clear()
{
    _title.clear();
    _body.clear();
    // Emitted even if both were already empty.
    emit changed();
}

} // namespace ketravo
