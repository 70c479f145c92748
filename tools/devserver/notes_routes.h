#pragma once
// The notes side of the API, for the signed-in account:
//   GET    /api/v1/user-notes?limit&offset      {"items","total","limit","offset"}, newest change
//   first POST   /api/v1/user-notes                   create (note_type "voice" or "text") GET
//   /api/v1/user-notes/{uid}             one note PATCH  /api/v1/user-notes/{uid} change fields (a
//   null clears one) DELETE /api/v1/user-notes/{uid}             remove the note and its audio POST
//   /api/v1/user-notes/{uid}/process     start processing the uploaded audio POST
//   /api/v1/user-notes/{uid}/audio       multipart "audio" part; ?process=true processes it GET
//   /api/v1/user-notes/{uid}/audio       the note's audio_url (HEAD too): 302 to a signed
//                                               storage link, or as the test controls say
//   POST   /api/v1/voice-notes/{uid}/audio/presign  a signed PUT link and its key
//   POST   /api/v1/voice-notes/{uid}/audio/attach   makes the uploaded object the note's audio
//   POST   /api/v1/user-notes/transcribe        multipart "audio"; a transcript, no note
//   GET/POST /api/v1/user-notebooks, PATCH /api/v1/user-notebooks/{uid}
// Every note change is announced as "note.created", "note.updated",
// "note.processed" or "note.deleted" with the note as payload (none when deleted).
// A create whose Idempotency-Key header the account sent before answers with the note
// that create made, while it exists.
// With test controls on, also:
//   POST /__test/notes/audio-answers {"mode"}  "redirect" (default), "stream" (200 behind the
//                                              bearer token), "expired" (403) or "gone" (404)
//   POST /__test/notes/presign {"mode"}        "normal" or "missing_key" (an answer without key)
//   POST /__test/notes/processing {"step_delay_ms"}  the pause between processing steps
//   POST /__test/notes/paging {"ignore_offset"}  true: every list page starts at offset 0,
//                                              as a server that does not page would
//   POST /__test/notes/remove-audio {"email","uid"}  the note's audio is deleted for good
//   POST /__test/notes/seed {"email","count","first"}  creates count text notes titled
//                                              "Seeded note <n>" from n = first (default 0),
//                                              with a body, without announcing them; their uids
// and a reset returns all of them to their defaults and removes every note,
// notebook and stored object.

#include "auth_store.h"
#include "event_hub.h"
#include "idempotency_keys.h"
#include "notes_processor.h"
#include "notes_store.h"
#include "object_store.h"
#include "router.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace ketravo::devserver {

class NotesRoutes
{
public:
    NotesRoutes(AuthStore& auth, NotesStore& notes, ObjectStore& objects, NotesProcessor& processor,
                EventHub& events);

    void addRoutes(Router& router);
    void addTestRoutes(Router& router);
    void reset();

private:
    enum class AudioAnswer
    {
        redirect,
        stream,
        expired,
        gone,
    };

    struct PendingUpload
    {
        std::int64_t userId;
        std::string noteUid;
    };

    void _addNoteRoutes(Router& router);
    void _addAudioRoutes(Router& router);
    void _addNotebookRoutes(Router& router);

    StoredNote _existing(std::int64_t userId, const std::string& uid);
    // Makes the object the note's audio, starts processing when asked, announces the
    // change; the note as the API answers it.
    Json _attachAudio(const StoredNote& note, const std::string& key, std::uintmax_t sizeBytes,
                      bool process);
    // Publishes the change; the note as the API answers it.
    Json _announce(std::int64_t userId, const StoredNote& note, const char* type);
    void _answerAudio(const httplib::Request& req, httplib::Response& res);

    AuthStore& _auth;
    NotesStore& _notes;
    ObjectStore& _objects;
    NotesProcessor& _processor;
    EventHub& _events;
    std::atomic<AudioAnswer> _audioAnswer{AudioAnswer::redirect};
    std::atomic<bool> _presignWithoutKey{false};
    std::atomic<bool> _ignoreOffset{false};
    IdempotencyKeys _createKeys;
    std::mutex _pendingLock;
    std::map<std::string, PendingUpload> _pendingUploads; // by object key
};

} // namespace ketravo::devserver
