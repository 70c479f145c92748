/*
 * Serves notes, their recordings and notebooks over HTTP. The handlers from addRoutes() check the
 * bearer token first and then the input, and throw refusals as ApiError. Recordings live in the
 * object store, and a note points to its own through audio_key. They arrive in one multipart
 * request or by presign, PUT and attach, in that order, with _pendingUploads remembering which key
 * belongs to which note. Both ways meet in _attachAudio(), which can queue the note for
 * NotesProcessor. Test routes switch modes that the ordinary handlers read, and reset() undoes
 * them.
 */
#include "notes_routes.h"

#include "bearer_auth.h"
#include "json_envelope.h"
#include "request_guard.h"

#include <limits>

namespace ketravo::devserver {

namespace {

// A list request without limit gets up to 50 items, and a limit of 101 is refused, not cut down to
// 100.
constexpr std::int64_t defaultPageSize = 50;
constexpr std::int64_t largestPageSize = 100;
// The client also gets this value as expires_in, so the number it sees and the lifetime passed to
// signedPath() stay the same.
constexpr std::chrono::seconds uploadLinkLifetime{900};
constexpr std::chrono::seconds downloadLinkLifetime{300};

// The group takes one path segment, which handlers read as req.matches[1]. It stops at a slash, so
// in a path ending in /audio or /process the ending is not taken as part of the uid.
const std::string notePath = R"(/api/v1/user-notes/([^/]+))";
// Both prefixes lead to the same notes: the handlers look the uid up in the one NotesStore.
const std::string voiceNotePath = R"(/api/v1/voice-notes/([^/]+))";

// The field name goes along as data, so a client can tell which input was refused without reading
// the message.
ApiError invalid(const std::string& field, const std::string& message)
{
    return ApiError(422, "validation_error", message, Json{{"field", field}});
}

// Callers go on to look up members by name, which needs an object, so valid JSON such as [] or 3
// is refused here.
Json objectBody(const httplib::Request& req)
{
    Json body = parseJsonBody(req);
    if (!body.is_object()) {
        throw ApiError(422, "validation_error", "The request body must be a JSON object.");
    }
    return body;
}

// An empty array passes, so a PATCH can empty action_items or key_topics without sending null.
bool isStringList(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(),
                                           [](const Json& item) { return item.is_string(); });
}

bool isCueList(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& cue) {
               // contains() comes before each operator[] because reading a missing member of a
               // const Json that way is undefined. The members s, e and t are required, while spk
               // may be absent or null.
               return cue.is_object() && cue.contains("s") && cue["s"].is_number() &&
                      cue.contains("e") && cue["e"].is_number() && cue.contains("t") &&
                      cue["t"].is_string() &&
                      (!cue.contains("spk") || cue["spk"].is_string() || cue["spk"].is_null());
           });
}

// The members of body named in fields, each checked with its test; null is allowed and clears.
Json checkedFields(const Json& body,
                   const std::vector<std::pair<const char*, bool (*)(const Json&)>>& fields)
{
    // Members that fields does not name are left out without an error: with only title listed,
    // {"title": "A", "audio_key": "x"} becomes {"title": "A"}. This keeps a request from writing
    // the fields that the server manages, such as audio_key and recording_status.
    Json changes = Json::object();
    for (const auto& [name, accepts] : fields) {
        const auto found = body.find(name);
        if (found == body.end()) {
            continue;
        }
        if (!found->is_null() && !accepts(*found)) {
            throw invalid(name, std::string("The field ") + name + " has the wrong type.");
        }
        changes[name] = *found;
    }
    return changes;
}

bool isText(const Json& value)
{
    return value.is_string();
}

bool isNumber(const Json& value)
{
    return value.is_number();
}

std::string requiredText(const Json& body, const char* field)
{
    const auto found = body.find(field);
    // A missing member, null, another type and an empty string all get the same answer, so callers
    // can use the result without checking it again.
    if (found == body.end() || !found->is_string() ||
        found->get_ref<const std::string&>().empty()) {
        throw invalid(field, std::string("The field ") + field + " is required.");
    }
    return found->get<std::string>();
}

std::int64_t queryNumber(const httplib::Request& req, const char* name, std::int64_t fallback,
                         std::int64_t lowest, std::int64_t highest)
{
    if (!req.has_param(name)) {
        return fallback;
    }
    const std::string text = req.get_param_value(name);
    // The order of these tests matters. Length and digits come first, so std::stoll() sees 1 to 12
    // digits, which fit in 64 bits, and cannot throw. Values such as -1, +5 and 1e3 already fail
    // the digit test.
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoll(text) < lowest ||
        std::stoll(text) > highest) {
        throw ApiError(400, "validation_error",
                       std::string(name) + " must be a whole number from " +
                           std::to_string(lowest) + " to " + std::to_string(highest) + ".",
                       Json{{"field", name}});
    }
    return std::stoll(text);
}

// The result refers to the part inside req, so it is valid only as long as the request. has_file()
// is asked first, so the find() below has an entry to return.
const httplib::MultipartFormData& audioPart(const httplib::Request& req)
{
    if (!req.is_multipart_form_data() || !req.has_file("audio")) {
        throw invalid("audio", "A multipart part named audio is required.");
    }
    const auto found = req.files.find("audio");
    if (found->second.content.empty()) {
        throw invalid("audio", "The audio part is empty.");
    }
    return found->second;
}

Json notebookJson(const StoredNotebook& notebook)
{
    // icon and is_default are fixed answers, as the notebooks table has no columns for them.
    return Json{{"uid", notebook.uid}, {"name", notebook.name}, {"color", notebook.color},
                {"icon", ""},          {"is_default", false},   {"note_count", notebook.noteCount}};
}

// Creating and renaming both go through here, so a name accepted by one is accepted by the other.
std::string notebookName(const Json& body)
{
    std::string name = requiredText(body, "name");
    if (name.size() > 200) {
        throw invalid("name", "The field name is longer than 200 characters.");
    }
    return name;
}

} // namespace

// Only references are kept, so the five objects must outlive this one.
NotesRoutes::NotesRoutes(AuthStore& auth, NotesStore& notes, ObjectStore& objects,
                         NotesProcessor& processor, EventHub& events)
    : _auth(auth)
    , _notes(notes)
    , _objects(objects)
    , _processor(processor)
    , _events(events)
{}

// The handlers capture this, so the object must stay alive and in place for as long as the router
// can call them.
void NotesRoutes::addRoutes(Router& router)
{
    _addNoteRoutes(router);
    _addAudioRoutes(router);
    _addNotebookRoutes(router);
}

void NotesRoutes::_addNoteRoutes(Router& router)
{
    router.add("GET", "/api/v1/user-notes",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const std::int64_t limit =
                       queryNumber(req, "limit", defaultPageSize, 1, largestPageSize);
                   const std::int64_t offset =
                       queryNumber(req, "offset", 0, 0, std::numeric_limits<std::int32_t>::max());
                   // With the paging test control on, every request gets the first page, while the
                   // answer still reports the offset asked for. That shows how a client copes with
                   // a server that repeats its pages.
                   const NotePage page = _notes.list(user.id, limit, _ignoreOffset ? 0 : offset);
                   Json items = Json::array();
                   for (const StoredNote& note : page.items) {
                       items.push_back(_notes.toWire(note));
                   }
                   sendData(res, Json{{"items", std::move(items)},
                                      {"total", page.total},
                                      {"limit", limit},
                                      {"offset", offset}});
               });
    router.add("POST", "/api/v1/user-notes",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const Json body = objectBody(req);
                   const std::string noteType = requiredText(body, "note_type");
                   if (noteType != "voice" && noteType != "text") {
                       throw invalid("note_type", "note_type must be voice or text.");
                   }
                   Json fields = checkedFields(body, {{"title", isText},
                                                      {"notebook_uid", isText},
                                                      {"recorded_at", isText},
                                                      {"language", isText},
                                                      {"audio_duration_seconds", isNumber}});
                   // The lookup includes the user id, so another user's notebook counts as
                   // unknown. A null passes, as a note need not be in a notebook.
                   if (fields.contains("notebook_uid") && !fields["notebook_uid"].is_null() &&
                       !_notes.notebook(user.id, fields["notebook_uid"])) {
                       throw invalid("notebook_uid", "No notebook has this uid.");
                   }
                   // Both are set after checkedFields(), so they come from the checked note_type
                   // and not from other members of the body. A voice note has has_audio set from
                   // the start, before a recording has arrived.
                   fields["note_type"] = noteType;
                   fields["has_audio"] = noteType == "voice";
                   Json wire;
                   // The key in the header lets a client repeat a create request without making a
                   // second note. Both callbacks fill wire for the answer: the first with the note
                   // already made, the second with a new one, whose uid it returns.
                   _createKeys.once(
                       user.id, req.get_header_value("Idempotency-Key"),
                       [&](const std::string& uid) {
                           // A repeat publishes no event, because the note was announced when it
                           // was made. The result is false when the note has been deleted since.
                           const std::optional<StoredNote> made = _notes.find(user.id, uid);
                           if (made) {
                               wire = _notes.toWire(*made);
                           }
                           return made.has_value();
                       },
                       [&] {
                           // fields is moved from here, so this callback can do its work only once
                           // per request.
                           const StoredNote note = _notes.create(user.id, std::move(fields));
                           wire = _announce(user.id, note, "note.created");
                           return note.uid;
                       });
                   sendData(res, wire, 201);
               });
    router.add("GET", notePath, [this](const httplib::Request& req, httplib::Response& res) {
        const User user = requireBearer(req, _auth);
        sendData(res, _notes.toWire(_existing(user.id, req.matches[1])));
    });
    router.add("PATCH", notePath, [this](const httplib::Request& req, httplib::Response& res) {
        const User user = requireBearer(req, _auth);
        const Json body = objectBody(req);
        // The result is dropped; the call makes an unknown uid answer 404 before the fields are
        // judged.
        _existing(user.id, req.matches[1]);
        const Json changes = checkedFields(body, {{"title", isText},
                                                  {"content", isText},
                                                  {"summary", isText},
                                                  {"action_items", isStringList},
                                                  {"key_topics", isStringList},
                                                  {"template_slug", isText},
                                                  {"language", isText},
                                                  {"notebook_uid", isText},
                                                  {"transcript_cues", isCueList}});
        if (changes.contains("notebook_uid") && !changes["notebook_uid"].is_null() &&
            !_notes.notebook(user.id, changes["notebook_uid"])) {
            throw invalid("notebook_uid", "No notebook has this uid.");
        }
        const std::optional<StoredNote> note = _notes.update(user.id, req.matches[1], changes);
        // The note was there a moment ago, but another request may have deleted it since, so the
        // result is checked again.
        if (!note) {
            throw ApiError(404, "not_found", "No note has this uid.");
        }
        sendData(res, _announce(user.id, *note, "note.updated"));
    });
    router.add("DELETE", notePath, [this](const httplib::Request& req, httplib::Response& res) {
        const User user = requireBearer(req, _auth);
        // remove() hands back the deleted note, whose fields still tell which object held the
        // audio. The note goes first, so it can no longer be looked up by the time its recording
        // is removed.
        const std::optional<StoredNote> note = _notes.remove(user.id, req.matches[1]);
        if (!note) {
            throw ApiError(404, "not_found", "No note has this uid.");
        }
        if (const auto key = note->fields.find("audio_key"); key != note->fields.end()) {
            _objects.remove(key->get<std::string>());
        }
        _events.publish(user.id, "note.deleted", note->uid);
        sendData(res, Json{{"uid", note->uid}, {"deleted", true}});
    });
    router.add("POST", notePath + "/process",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const StoredNote note = _existing(user.id, req.matches[1]);
                   // audio_key shows whether a recording is attached; has_audio would not do,
                   // since a voice note has it set from creation.
                   if (!note.fields.contains("audio_key")) {
                       throw ApiError(409, "no_audio", "The note has no audio to process.");
                   }
                   // The status must be written before the job is queued. In the other order the
                   // worker could already have set "transcribing", and this write would turn it
                   // back.
                   const std::optional<StoredNote> queued = _notes.update(
                       user.id, note.uid, Json{{"recording_status", "pending_transcription"}});
                   if (!queued) {
                       throw ApiError(404, "not_found", "No note has this uid.");
                   }
                   _processor.enqueue(user.id, note.uid);
                   sendData(res, _announce(user.id, *queued, "note.updated"));
               });
}

void NotesRoutes::_addAudioRoutes(Router& router)
{
    // This path also fits notePath, but that pattern without an ending is registered for GET,
    // PATCH and DELETE, not for POST. No note is read or changed. The text depends on the byte
    // count alone, so recordings of 4 and 7 bytes give the same one.
    router.add("POST", "/api/v1/user-notes/transcribe",
               [this](const httplib::Request& req, httplib::Response& res) {
                   requireBearer(req, _auth);
                   const httplib::MultipartFormData& audio = audioPart(req);
                   sendData(res, Json{{"transcript", madeUpTranscript(audio.content.size())},
                                      {"provider", "cloud"},
                                      {"language", "en"}});
               });
    router.add("POST", notePath + "/audio",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const StoredNote note = _existing(user.id, req.matches[1]);
                   const httplib::MultipartFormData& audio = audioPart(req);
                   const std::string key = _objects.newKey(audio.filename);
                   // The bytes are stored before the note refers to them, and only after the note
                   // and the part have been checked, so a request refused by those checks leaves
                   // no object behind.
                   _objects.write(key, audio.content);
                   // Only the exact text "true" turns processing on; a missing parameter, "1" or
                   // "True" leaves it off.
                   const bool process = req.get_param_value("process") == "true";
                   sendData(res, _attachAudio(note, key, audio.content.size(), process));
               });
    router.add(
        "GET", notePath + "/audio",
        [this](const httplib::Request& req, httplib::Response& res) { _answerAudio(req, res); });
    router.add("POST", voiceNotePath + "/audio/presign",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const Json body = objectBody(req);
                   const std::string fileName = requiredText(body, "filename");
                   // The content type must be given, but its value is not used.
                   requiredText(body, "content_type");
                   if (!body.contains("size_bytes") || !body["size_bytes"].is_number_unsigned()) {
                       throw invalid("size_bytes", "size_bytes must be a whole number.");
                   }
                   const StoredNote note = _existing(user.id, req.matches[1]);
                   const std::string key = _objects.newKey(fileName);
                   {
                       const std::lock_guard lock(_pendingLock);
                       // Remembers which user and note the key is for, so that attach can check
                       // it. The entry stays until an attach gets past its checks or reset() runs,
                       // which lets a client try again after a refused attach. The mutex is needed
                       // because requests can run on different threads.
                       _pendingUploads[key] = PendingUpload{user.id, note.uid};
                   }
                   Json data{{"upload_url",
                              ownOrigin(req) + _objects.signedPath("PUT", key, uploadLinkLifetime)},
                             {"key", key},
                             {"method", "PUT"},
                             {"expires_in", uploadLinkLifetime.count()}};
                   // This test control drops the key from the answer only; the pending entry made
                   // above stays.
                   if (_presignWithoutKey) {
                       data.erase("key");
                   }
                   sendData(res, data);
               });
    router.add("POST", voiceNotePath + "/audio/attach",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const Json body = objectBody(req);
                   const std::string key = requiredText(body, "key");
                   if (!body.contains("size_bytes") || !body["size_bytes"].is_number_unsigned()) {
                       throw invalid("size_bytes", "size_bytes must be a whole number.");
                   }
                   const auto processFlag = body.find("process");
                   if (processFlag != body.end() && !processFlag->is_boolean()) {
                       throw invalid("process", "process must be true or false.");
                   }
                   const StoredNote note = _existing(user.id, req.matches[1]);
                   {
                       const std::lock_guard lock(_pendingLock);
                       const auto pending = _pendingUploads.find(key);
                       // The key must have been handed out to this user and for this note. An
                       // unknown key, another user and another note all get the same answer.
                       if (pending == _pendingUploads.end() || pending->second.userId != user.id ||
                           pending->second.noteUid != note.uid) {
                           throw invalid("key", "No upload link was handed out for this key.");
                       }
                   }
                   // The object store is asked with the lock released, so other presign and attach
                   // requests are not held up meanwhile.
                   const std::optional<std::uintmax_t> stored = _objects.size(key);
                   const auto declared = body["size_bytes"].get<std::uintmax_t>();
                   // Makes sure that the upload has finished: with a size_bytes of 2048 and 2000
                   // bytes stored the answer is 409, and the pending entry stays for another try.
                   if (!stored || *stored != declared) {
                       throw ApiError(409, "upload_incomplete",
                                      "The object is missing or its size differs from size_bytes.");
                   }
                   {
                       const std::lock_guard lock(_pendingLock);
                       // From here on the key is used up, and a later attach with it gets 422.
                       _pendingUploads.erase(key);
                   }
                   // The flag is read only when it was found; leaving it out means no processing.
                   const bool process = processFlag != body.end() && processFlag->get<bool>();
                   sendData(res, _attachAudio(note, key, declared, process));
               });
}

// Notebook changes publish no events, unlike the note routes above. The list comes as a bare array
// without paging.
void NotesRoutes::_addNotebookRoutes(Router& router)
{
    router.add("GET", "/api/v1/user-notebooks",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   Json list = Json::array();
                   for (const StoredNotebook& notebook : _notes.notebooks(user.id)) {
                       list.push_back(notebookJson(notebook));
                   }
                   sendData(res, list);
               });
    router.add("POST", "/api/v1/user-notebooks",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   const Json body = objectBody(req);
                   const std::string name = notebookName(body);
                   const Json fields = checkedFields(body, {{"color", isText}});
                   // A missing or null colour becomes an empty string, because notebooks.color is
                   // NOT NULL.
                   const std::string color = fields.contains("color") && fields["color"].is_string()
                                                 ? fields["color"].get<std::string>()
                                                 : std::string();
                   sendData(res, notebookJson(_notes.createNotebook(user.id, name, color)), 201);
               });
    router.add("PATCH", R"(/api/v1/user-notebooks/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, _auth);
                   // Renaming is all this route does: name is required, and a colour in the body
                   // is ignored.
                   const std::string name = notebookName(objectBody(req));
                   const std::optional<StoredNotebook> renamed =
                       _notes.renameNotebook(user.id, req.matches[1], name);
                   if (!renamed) {
                       throw ApiError(404, "not_found", "No notebook has this uid.");
                   }
                   sendData(res, notebookJson(*renamed));
               });
}

// The mode switches act on the whole server, not on one user, and hold until they are changed
// again or reset() runs. Handlers read them on each request, so a change applies from the next
// request on.
void NotesRoutes::addTestRoutes(Router& router)
{
    router.add("POST", "/__test/notes/audio-answers",
               [this](const httplib::Request& req, httplib::Response& res) {
                   static const std::map<std::string, AudioAnswer> modes{
                       {"redirect", AudioAnswer::redirect},
                       {"stream", AudioAnswer::stream},
                       {"expired", AudioAnswer::expired},
                       {"gone", AudioAnswer::gone}};
                   const std::string mode = requiredText(objectBody(req), "mode");
                   const auto found = modes.find(mode);
                   if (found == modes.end()) {
                       throw invalid("mode", "mode must be redirect, stream, expired or gone.");
                   }
                   _audioAnswer = found->second;
                   sendData(res, Json{{"mode", mode}});
               });
    router.add("POST", "/__test/notes/presign",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string mode = requiredText(objectBody(req), "mode");
                   if (mode != "normal" && mode != "missing_key") {
                       throw invalid("mode", "mode must be normal or missing_key.");
                   }
                   _presignWithoutKey = mode == "missing_key";
                   sendData(res, Json{{"mode", mode}});
               });
    router.add("POST", "/__test/notes/processing",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const Json body = objectBody(req);
                   const auto delay = body.find("step_delay_ms");
                   // The upper limit is ten minutes. 0 is accepted and takes the waiting out of a
                   // job.
                   if (delay == body.end() || !delay->is_number_unsigned() ||
                       delay->get<std::int64_t>() > 600000) {
                       throw invalid("step_delay_ms",
                                     "step_delay_ms must be a whole number up to 600000.");
                   }
                   _processor.setStepDelay(std::chrono::milliseconds(delay->get<std::int64_t>()));
                   sendData(res, Json{{"step_delay_ms", *delay}});
               });
    router.add("POST", "/__test/notes/paging",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const Json body = objectBody(req);
                   const auto ignore = body.find("ignore_offset");
                   if (ignore == body.end() || !ignore->is_boolean()) {
                       throw invalid("ignore_offset", "ignore_offset must be true or false.");
                   }
                   _ignoreOffset = ignore->get<bool>();
                   sendData(res, Json{{"ignore_offset", *ignore}});
               });
    router.add(
        "POST", "/__test/notes/seed", [this](const httplib::Request& req, httplib::Response& res) {
            const Json body = objectBody(req);
            // The account is named by its e-mail in the body, not by a bearer token.
            const std::optional<User> user = _auth.userByEmail(requiredText(body, "email"));
            if (!user) {
                throw ApiError(404, "not_found", "No account has this e-mail.");
            }
            const auto count = body.find("count");
            if (count == body.end() || !count->is_number_unsigned() ||
                count->get<std::int64_t>() > 100000) {
                throw invalid("count", "count must be a whole number up to 100000.");
            }
            const auto first = body.find("first");
            if (first != body.end() && !first->is_number_unsigned()) {
                throw invalid("first", "first must be a whole number.");
            }
            const std::int64_t firstNumber = first == body.end() ? 0 : first->get<std::int64_t>();
            Json uids = Json::array();
            // Titles are numbered from first: a first of 10 and a count of 3 make notes 10, 11 and
            // 12, and without first the numbers start at 0. A count of 0 answers with an empty
            // list. No events are published for these notes.
            for (std::int64_t i = firstNumber; i < firstNumber + count->get<std::int64_t>(); ++i) {
                Json fields{{"note_type", "text"},
                            {"has_audio", false},
                            {"title", "Seeded note " + std::to_string(i)},
                            {"content", "<p>Body of seeded note " + std::to_string(i) +
                                            " with a few words to read.</p>"}};
                uids.push_back(_notes.create(user->id, std::move(fields)).uid);
            }
            sendData(res, Json{{"uids", std::move(uids)}}, 201);
        });
    router.add("POST", "/__test/notes/remove-audio",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const Json body = objectBody(req);
                   const std::optional<User> user = _auth.userByEmail(requiredText(body, "email"));
                   if (!user) {
                       throw ApiError(404, "not_found", "No account has this e-mail.");
                   }
                   const StoredNote note = _existing(user->id, requiredText(body, "uid"));
                   // The object is removed before the note is updated. audio_deleted_at then
                   // records the time, and _attachAudio() sets it back to null when a new
                   // recording arrives.
                   if (const auto key = note.fields.find("audio_key"); key != note.fields.end()) {
                       _objects.remove(key->get<std::string>());
                   }
                   const std::optional<StoredNote> changed =
                       _notes.update(user->id, note.uid,
                                     Json{{"audio_key", nullptr}, {"audio_deleted_at", isoNow()}});
                   sendData(res, _announce(user->id, *changed, "note.updated"));
               });
}

// Brings back the starting state of the test modes, the remembered create keys, the step delay and
// the pending uploads, then empties both stores.
void NotesRoutes::reset()
{
    _audioAnswer = AudioAnswer::redirect;
    _presignWithoutKey = false;
    _ignoreOffset = false;
    _createKeys.clear();
    _processor.setStepDelay(NotesProcessor::defaultStepDelay);
    {
        const std::lock_guard lock(_pendingLock);
        _pendingUploads.clear();
    }
    // The processor's queue is not emptied. A job left in it ends by itself, because _step()
    // returns false once its note is gone.
    _notes.clear();
    _objects.clear();
}

// The search is by user and uid together, so another user's note gets the same 404 as one that
// does not exist. The caller receives its own copy, which later changes in the store do not reach,
// so handlers that go on to write check the result of the write as well.
StoredNote NotesRoutes::_existing(std::int64_t userId, const std::string& uid)
{
    std::optional<StoredNote> note = _notes.find(userId, uid);
    if (!note) {
        throw ApiError(404, "not_found", "No note has this uid.");
    }
    return std::move(*note);
}

Json NotesRoutes::_attachAudio(const StoredNote& note, const std::string& key,
                               std::uintmax_t sizeBytes, bool process)
{
    // A replaced recording is deleted, since no note would refer to it any more. If the key is
    // unchanged the object must stay, because it is the very one being attached.
    if (const auto previous = note.fields.find("audio_key");
        previous != note.fields.end() && previous->get<std::string>() != key) {
        _objects.remove(previous->get<std::string>());
    }
    Json changes{{"has_audio", true},
                 {"audio_key", key},
                 {"audio_size", sizeBytes},
                 {"audio_deleted_at", nullptr}};
    // Without process the recording status is not touched, and a later request to /process can
    // still queue the note.
    if (process) {
        changes["recording_status"] = "pending_transcription";
    }
    const std::optional<StoredNote> updated = _notes.update(note.userId, note.uid, changes);
    // The note was deleted after the caller looked it up. The new object is removed again, as
    // nothing would refer to it.
    if (!updated) {
        _objects.remove(key);
        throw ApiError(404, "not_found", "No note has this uid.");
    }
    // Announced before the job is queued, so the event with "pending_transcription" goes out ahead
    // of the worker's "transcribing", even with a step delay of 0.
    Json wire = _announce(note.userId, *updated, "note.updated");
    if (process) {
        _processor.enqueue(note.userId, note.uid);
    }
    return wire;
}

// The event and the answer carry the same JSON, built once. The event is published before the
// caller sends its answer, so a listening client may hear of the change first.
Json NotesRoutes::_announce(std::int64_t userId, const StoredNote& note, const char* type)
{
    Json wire = _notes.toWire(note);
    _events.publish(userId, type, note.uid, wire);
    return wire;
}

void NotesRoutes::_answerAudio(const httplib::Request& req, httplib::Response& res)
{
    const User user = requireBearer(req, _auth);
    const StoredNote note = _existing(user.id, req.matches[1]);
    const auto key = note.fields.find("audio_key");
    // Read once, because a test request could switch the mode between the checks below.
    const AudioAnswer answer = _audioAnswer;
    // A note without a recording gets 404 whatever the mode is; the mode gone gives the same
    // answer for a note that has one.
    if (key == note.fields.end() || answer == AudioAnswer::gone) {
        throw ApiError(404, "audio_gone", "The recording is no longer available.");
    }
    if (answer == AudioAnswer::expired) {
        throw ApiError(403, "link_expired", "The playback link expired.");
    }
    const std::string objectKey = key->get<std::string>();
    // The client is sent on to a signed link on this server, made anew for each request and given
    // a lifetime of 300 seconds.
    if (answer == AudioAnswer::redirect) {
        res.set_redirect(
            ownOrigin(req) + _objects.signedPath("GET", objectKey, downloadLinkLifetime), 302);
        return;
    }
    // Only the stream mode gets this far: the recording is served in this answer itself, with no
    // second request.
    _objects.serve(objectKey, res);
}

} // namespace ketravo::devserver
