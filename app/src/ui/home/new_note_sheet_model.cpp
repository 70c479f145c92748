/*
 * Connects the draft and recording controllers to the sheet and decides when typed text becomes a
 * note. open() stores the placement that both close() and startVoiceNote() use, and _recordingSeen
 * carries over to close() whether the text belongs to a recording. Saving, recording and stopping
 * run as detached tasks, so the calls from the view do not wait for them to finish.
 */
#include "ui/home/new_note_sheet_model.h"

#include "core/detached_task.h"
#include "ui/home/new_note_sheet_rules.h"

#include <QTimer>

namespace ketravo {

namespace {

const QString component = QStringLiteral("NewNoteSheet");

// The note and placement are taken by value, so the coroutine holds its own copies while the model
// clears the draft or opens again with another placement.
QCoro::Task<void> createTextNote(NotesRepository& notes, SyncStep drain, SheetTextNote note,
                                 NotePlacement placement)
{
    co_await notes.createTextNote(note.body, note.title,
                                  NewTextNote{placement.notebookUid, placement.notebookName});
    // Reached only when creating the note succeeded; an exception there skips the drain.
    co_await drain();
}

} // namespace

NewNoteSheetModel::NewNoteSheetModel(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{
    connect(&_services.draft, &NoteDraftController::changed, this,
            &NewNoteSheetModel::draftChanged);
    connect(&_services.recording, &RecordingController::changed, this,
            &NewNoteSheetModel::recordingChanged);
}

NewNoteSheetModel::~NewNoteSheetModel()
{
    // Destroying an open model withdraws its visibility but, unlike close(), makes no note and
    // leaves the draft as it is.
    if (_open) {
        disconnect(_listening);
        _services.recording.setSheetVisible(false);
    }
}

double NewNoteSheetModel::heightFor(double windowHeight, double topInset, double keyboardHeight)
{
    return newNoteSheetHeight(windowHeight, topInset, keyboardHeight);
}

void NewNoteSheetModel::open(NotePlacement placement)
{
    if (_open) {
        return;
    }
    _placement = std::move(placement);
    // Starts from the present state, so a recording already running when the sheet reopens counts
    // as seen when it ends.
    _recordingSeen = _services.recording.isRecording();
    _open = true;
    _listening = connect(&_services.recording, &RecordingController::changed, this,
                         &NewNoteSheetModel::_onRecordingChanged);
    _services.recording.setSheetVisible(true);
    emit openChanged();
}

void NewNoteSheetModel::close()
{
    if (!_open) {
        return;
    }
    disconnect(_listening);
    _services.recording.setSheetVisible(false);
    _open = false;
    _setStarting(false);
    const auto note = newNoteOnClose(_recordingSeen || _services.recording.isRecording(),
                                     _services.draft.title(), _services.draft.body());
    if (note) {
        startDetached(createTextNote(_services.notes, _services.drainNow, *note, _placement),
                      component, QStringLiteral("creating the text note"));
        // The note already holds its own strings, so clearing the draft cannot empty it.
        _services.draft.clear();
    }
    emit openChanged();
}

QCoro::Task<void> NewNoteSheetModel::startVoiceNote()
{
    if (_starting) {
        co_return;
    }
    const Lifetime::Watch alive = _lifetime.watch();
    VoiceAiConsentPrompt prompt{[this, alive] { return bool(alive) && _open; },
                                _services.showConsentDialog};
    co_await ensureVoiceAiConsent(std::move(prompt), _services.cloudAiPreference);
    alive.check();
    if (!_open) {
        co_return;
    }
    _services.recording.clearError();
    _setStarting(true);
    startDetached(_services.flow.startAndCreateNote(_placement), component,
                  QStringLiteral("recording the voice note"));
    co_await _services.timers.pause(startCheckDelay);
    // alive comes first, because _open may be read only while the model exists. If the sheet
    // closed during the pause, close() has already reset starting.
    if (!alive || !_open) {
        co_return;
    }
    _setStarting(false);
    if (const auto& error = _services.recording.error(); error && _services.showMessage) {
        _services.showMessage(*error);
    }
}

void NewNoteSheetModel::startVoiceNoteDetached()
{
    startDetached(startVoiceNote(), component, QStringLiteral("starting a voice note"));
}

void NewNoteSheetModel::stopRecording()
{
    startDetached(_services.recording.stop(), component, QStringLiteral("stopping"));
}

void NewNoteSheetModel::cancelRecording()
{
    startDetached(_services.recording.cancel(), component, QStringLiteral("cancelling"));
}

void NewNoteSheetModel::_onRecordingChanged()
{
    if (_services.recording.isRecording()) {
        _recordingSeen = true;
        return;
    }
    // A change while nothing runs and no recording was seen, such as a start that failed, leaves
    // the sheet open.
    if (_recordingSeen) {
        // After the current frame: the flow is still handing the draft over right now.
        QTimer::singleShot(0, this, &NewNoteSheetModel::close);
    }
}

void NewNoteSheetModel::_setStarting(bool starting)
{
    if (_starting != starting) {
        _starting = starting;
        emit startingChanged();
    }
}

} // namespace ketravo
