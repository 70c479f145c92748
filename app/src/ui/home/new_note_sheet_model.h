#pragma once
// The new-note sheet's state: the draft's title and body, the recording controls and the
// closing rules. The text lives in the draft controller, so closing the sheet while a
// recording runs leaves it with the recording flow, and reopening shows it again.
//
// open() tells the controller that the sheet is visible and starts listening to it: once a
// recording has been seen running and then ends, the sheet closes by itself (the flow has
// taken the draft). close() stops listening and, unless a recording runs or was seen,
// turns a typed title or body into a text note in the sheet's notebook and clears the draft.

#include "core/lifetime.h"
#include "notes/cloud_ai_preference_store.h"
#include "notes/notes_repository.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/recording_timers.h"
#include "recording/voice_note_recording_flow.h"
#include "transcription/voice_ai_consent.h"
#include "ui/home/home_sync_cycle.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>

namespace ketravo {

class NewNoteSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the home shell")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY draftChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY draftChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY recordingChanged)
    Q_PROPERTY(QString error READ error NOTIFY recordingChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)

public:
    static constexpr std::chrono::milliseconds startCheckDelay{200};

    struct Services
    {
        NotesRepository& notes;
        // Sends what is queued; a text note made on closing goes to the server at once.
        SyncStep drainNow;
        NoteDraftController& draft;
        VoiceNoteRecordingFlow& flow;
        RecordingController& recording;
        RecordingTimers& timers;
        SecureCloudAiPreferenceStore& cloudAiPreference;
        // Shows the consent dialog; see ensureVoiceAiConsent.
        std::function<QCoro::Task<void>(SecureCloudAiPreferenceStore&)> showConsentDialog;
        // Shows a message at the bottom of the window.
        std::function<void(const QString&)> showMessage;
    };

    // Every service outlives the model.
    explicit NewNoteSheetModel(Services services, QObject* parent = nullptr);
    ~NewNoteSheetModel() override;

    bool isOpen() const { return _open; }
    QString title() const { return _services.draft.title(); }
    QString body() const { return _services.draft.body(); }
    void setTitle(const QString& title) { _services.draft.setTitle(title); }
    void setBody(const QString& body) { _services.draft.setBody(body); }
    bool isRecording() const { return _services.recording.isRecording(); }
    int elapsedSeconds() const { return _services.recording.elapsedSeconds(); }
    QString error() const { return _services.recording.errorText(); }
    bool starting() const { return _starting; }

    // See newNoteSheetHeight.
    Q_INVOKABLE static double heightFor(double windowHeight, double topInset,
                                        double keyboardHeight);

    // Opens the sheet for a new note going into the given notebook (none: no notebook).
    void open(NotePlacement placement = {});
    Q_INVOKABLE void close();

    // Asks for the cloud AI consent when none is stored, then starts the recording flow
    // without waiting for it; returns after the start check.
    QCoro::Task<void> startVoiceNote();
    Q_INVOKABLE void startVoiceNoteDetached();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void cancelRecording();

signals:
    void openChanged();
    void draftChanged();
    void recordingChanged();
    void startingChanged();

private:
    void _onRecordingChanged();
    void _setStarting(bool starting);

    Services _services;
    NotePlacement _placement;
    QMetaObject::Connection _listening;
    bool _open = false;
    bool _starting = false;
    bool _recordingSeen = false;
    Lifetime _lifetime{"NewNoteSheetModel"};
};

} // namespace ketravo
