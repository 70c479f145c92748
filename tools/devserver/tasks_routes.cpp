/*
 * Serves tasks and task lists as JSON over a shared TasksStore. The API handlers identify the user
 * first, then check the input, call the store with that user's id and send the result; task
 * changes are also published to the EventHub before the answer. Input helpers throw ApiError, so a
 * bad field ends the handler before the store is touched. A separate function adds a test route
 * that steers paging on the same store.
 */
#include "tasks_routes.h"

#include "bearer_auth.h"
#include "json_envelope.h"

#include <regex>

namespace ketravo::devserver {

namespace {

constexpr std::int64_t defaultPageSize = 50;
constexpr std::int64_t largestPageSize = 100;

// Builds the error without throwing it; callers write "throw invalid(...)". The field name goes
// along as data, so a client can tell which input failed.
ApiError invalid(const std::string& field, const std::string& message)
{
    return ApiError(422, "validation_error", message, Json{{"field", field}});
}

Json objectBody(const httplib::Request& req)
{
    Json body = parseJsonBody(req);
    // An array or a bare string is valid JSON but has no fields to look up, so it stops here with
    // 400; bad fields later give 422.
    if (!body.is_object()) {
        throw ApiError(400, "validation_error", "The request body must be a JSON object.");
    }
    return body;
}

// A missing field gives nothing, while null counts as a wrong type and throws. Fields that may be
// null go through nullableText.
std::optional<std::string> text(const Json& body, const char* field)
{
    const auto found = body.find(field);
    if (found == body.end()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw invalid(field, std::string(field) + " must be a string.");
    }
    return found->get<std::string>();
}

// Missing and empty are refused alike; a value of another type, null included, has already thrown
// inside text.
std::string nonEmptyText(const Json& body, const char* field)
{
    std::optional<std::string> value = text(body, field);
    if (!value || value->empty()) {
        throw invalid(field, std::string(field) + " must be a non-empty string.");
    }
    return *value;
}

// Absent: nothing; null: a present empty value; otherwise a string.
std::optional<std::optional<std::string>> nullableText(const Json& body, const char* field)
{
    const auto found = body.find(field);
    if (found == body.end()) {
        return std::nullopt;
    }
    if (found->is_null()) {
        // The explicit type matters: returning std::nullopt here would give an empty outer
        // optional, which means the field was absent.
        return std::optional<std::string>();
    }
    return text(body, field);
}

std::optional<std::int64_t> integer(const Json& body, const char* field)
{
    const auto found = body.find(field);
    if (found == body.end()) {
        return std::nullopt;
    }
    // A number written with a fraction is refused even when whole, so 1 passes and 1.0 does not.
    // Null is refused as well.
    if (!found->is_number_integer()) {
        throw invalid(field, std::string(field) + " must be an integer.");
    }
    return found->get<std::int64_t>();
}

std::optional<std::optional<std::string>> calendarDate(const Json& body, const char* field)
{
    auto date = nullableText(body, field);
    static const std::regex pattern(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))");
    // Both levels are tested before the text is read, so an absent date and a null one pass
    // unchecked. "2024-13-01" fails on the month and "2024-1-5" on the missing zeros.
    if (date && *date && !std::regex_match(**date, pattern)) {
        throw invalid(field, std::string(field) + " must be a date of the form YYYY-MM-DD.");
    }
    return date;
}

// Shared by creation and update, so every field is optional here and creation adds its own demands
// afterwards. For the nullable fields, absent, null and a value stay three distinct states all the
// way to the store.
TaskFields taskFields(const Json& body)
{
    TaskFields fields;
    fields.title = text(body, "title");
    if (fields.title && fields.title->empty()) {
        throw invalid("title", "title must be a non-empty string.");
    }
    fields.notes = nullableText(body, "notes");
    fields.priority = integer(body, "priority");
    fields.dueDate = calendarDate(body, "due_date");
    fields.dueTime = nullableText(body, "due_time");
    fields.listUid = nullableText(body, "list_uid");
    fields.position = integer(body, "position");
    fields.status = text(body, "status");
    if (fields.status && *fields.status != "open" && *fields.status != "completed" &&
        *fields.status != "archived") {
        throw invalid("status", "status must be open, completed or archived.");
    }
    // A null tags field is treated as absent.
    if (const auto tags = body.find("tags"); tags != body.end() && !tags->is_null()) {
        if (!tags->is_array()) {
            throw invalid("tags", "tags must be an array of names.");
        }
        // Done before the loop so that [] yields a present, empty list, distinct from no tags
        // field at all.
        fields.tags.emplace();
        for (const Json& tag : *tags) {
            if (!tag.is_string() || tag.get_ref<const std::string&>().empty()) {
                throw invalid("tags", "tags must be an array of names.");
            }
            fields.tags->push_back(tag.get<std::string>());
        }
    }
    return fields;
}

// Both bounds are inclusive: with 1 to 100, "100" passes and "101" is refused. The fallback is
// returned without a range check.
std::int64_t queryNumber(const httplib::Request& req, const char* name, std::int64_t fallback,
                         std::int64_t lowest, std::int64_t highest)
{
    if (!req.has_param(name)) {
        return fallback;
    }
    const std::string value = req.get_param_value(name);
    // One to nine digits keep stoll from overflowing or throwing. Signs, spaces and an empty value
    // ("limit=") fail the match and give 422.
    static const std::regex digits(R"(\d{1,9})");
    if (!std::regex_match(value, digits) || std::stoll(value) < lowest ||
        std::stoll(value) > highest) {
        throw invalid(name, std::string(name) + " must be a number from " + std::to_string(lowest) +
                                " to " + std::to_string(highest) + ".");
    }
    return std::stoll(value);
}

std::string statusFilter(const httplib::Request& req)
{
    // Without the parameter only open tasks are asked for; "all" becomes the empty string, which
    // no named status can collide with.
    const std::string status = req.has_param("status") ? req.get_param_value("status") : "open";
    if (status == "all") {
        return {};
    }
    if (status != "open" && status != "completed" && status != "archived") {
        throw invalid("status", "status must be open, completed, archived or all.");
    }
    return status;
}

// Needs a route pattern with a capture group; the group holds the one path segment after the
// collection name.
std::string pathUid(const httplib::Request& req)
{
    return req.matches[1].str();
}

ApiError notFound(const char* what)
{
    return ApiError(404, "not_found", std::string("The ") + what + " does not exist.");
}

// Names the event by comparing the status before and after the update. Open to completed gives
// "task.completed", completed to open gives "task.reopened", and completed to completed, say with
// a new title, gives "task.updated".
std::string changeEvent(const TaskChange& change)
{
    const std::string status = change.task.at("status").get<std::string>();
    if (status != change.previousStatus && status == "completed") {
        return "task.completed";
    }
    if (status != change.previousStatus && change.previousStatus == "completed") {
        return "task.reopened";
    }
    return "task.updated";
}

} // namespace

// The handlers keep references to auth and events, so both must outlive the server's routes. The
// store is returned so that the caller can hand it to addTasksTestRoutes.
std::shared_ptr<TasksStore> addTasksRoutes(Router& router, Database& database, AuthStore& auth,
                                           EventHub& events)
{
    // Each handler copies this pointer, so the store lives as long as any registered handler, even
    // if the caller drops the result.
    auto store = std::make_shared<TasksStore>(database);
    router.add("GET", "/api/v1/tasks",
               [store, &auth](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const std::int64_t limit =
                       queryNumber(req, "limit", defaultPageSize, 1, largestPageSize);
                   const std::int64_t offset = queryNumber(req, "offset", 0, 0, 999999999);
                   // The largest offset is the largest nine-digit number, matching what
                   // queryNumber can parse.
                   TaskPageResult page = store->list(user.id, statusFilter(req), limit, offset);
                   sendData(res, Json{{"items", std::move(page.items)},
                                      {"total", page.total},
                                      {"limit", limit},
                                      {"offset", offset}});
               });
    // [^/]+ takes exactly one segment, so "/api/v1/tasks/a/b" does not reach this handler.
    router.add("GET", R"(/api/v1/tasks/([^/]+))",
               [store, &auth](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const std::optional<Json> task = store->detail(user.id, pathUid(req));
                   if (!task) {
                       throw notFound("task");
                   }
                   sendData(res, *task);
               });
    router.add("POST", "/api/v1/tasks",
               [store, &auth, &events](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const Json body = objectBody(req);
                   TaskFields fields = taskFields(body);
                   // taskFields lets a missing title through for the sake of PATCH; a new task
                   // must have one.
                   fields.title = nonEmptyText(body, "title");
                   fields.parentUid = text(body, "parent_uid");
                   // Without the header the key is an empty string.
                   const auto [task, created] =
                       store->create(user.id, fields, req.get_header_value("Idempotency-Key"));
                   // When the store reports that nothing new was created, no event goes out, so
                   // subscribers don't see the same task appear twice; the client still gets the
                   // task with 201.
                   if (created) {
                       events.publish(user.id, "task.created", task.at("uid").get<std::string>(),
                                      task);
                   }
                   sendData(res, task, 201);
               });
    router.add("PATCH", R"(/api/v1/tasks/([^/]+))",
               [store, &auth, &events](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const TaskFields fields = taskFields(objectBody(req));
                   const std::optional<TaskChange> change =
                       store->update(user.id, pathUid(req), fields);
                   // Checked before publishing, since without a change there is neither a task to
                   // send nor an event to name.
                   if (!change) {
                       throw notFound("task");
                   }
                   events.publish(user.id, changeEvent(*change),
                                  change->task.at("uid").get<std::string>(), change->task);
                   sendData(res, change->task);
               });
    router.add("DELETE", R"(/api/v1/tasks/([^/]+))",
               [store, &auth, &events](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const std::string uid = pathUid(req);
                   if (!store->remove(user.id, uid)) {
                       throw notFound("task");
                   }
                   // The event carries only the uid. It follows the successful removal, so a 404
                   // publishes nothing.
                   events.publish(user.id, "task.deleted", uid);
                   sendData(res, Json{{"uid", uid}, {"deleted", true}});
               });

    router.add("GET", "/api/v1/task-lists",
               [store, &auth](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   sendData(res, Json(store->lists(user.id)));
               });
    router.add("POST", "/api/v1/task-lists",
               [store, &auth](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const Json body = objectBody(req);
                   const std::string name = nonEmptyText(body, "name");
                   // A new list has no earlier colour to keep, so absent and null are folded into
                   // one empty value; the same holds for the icon.
                   const std::optional<std::string> color =
                       nullableText(body, "color").value_or(std::nullopt);
                   const std::optional<std::string> icon =
                       nullableText(body, "icon").value_or(std::nullopt);
                   sendData(res, store->createList(user.id, name, color, icon), 201);
               });
    router.add("PATCH", R"(/api/v1/task-lists/([^/]+))",
               [store, &auth](const httplib::Request& req, httplib::Response& res) {
                   const User user = requireBearer(req, auth);
                   const Json body = objectBody(req);
                   std::optional<std::string> name;
                   // nonEmptyText throws on a missing field, so presence is tested first. A name
                   // that is sent must still be a non-empty string.
                   if (body.contains("name")) {
                       name = nonEmptyText(body, "name");
                   }
                   // Here the colour keeps both levels of optional, so the store can tell "not
                   // mentioned" from "set to null".
                   const std::optional<Json> list =
                       store->updateList(user.id, pathUid(req), name, nullableText(body, "color"));
                   if (!list) {
                       throw notFound("task list");
                   }
                   sendData(res, *list);
               });
    return store;
}

// The handler holds a plain reference, so unlike the routes above it does not keep the store
// alive.
void addTasksTestRoutes(Router& router, TasksStore& store)
{
    router.add("POST", "/__test/tasks/paging",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Json body = objectBody(req);
                   const std::optional<std::int64_t> remove =
                       body.contains("delete_after_next_page")
                           ? integer(body, "delete_after_next_page")
                           : std::nullopt;
                   const auto ignore = body.find("ignore_offset");
                   if (ignore != body.end() && !ignore->is_boolean()) {
                       throw invalid("ignore_offset", "ignore_offset must be true or false.");
                   }
                   if (remove && *remove < 0) {
                       throw invalid("delete_after_next_page",
                                     "delete_after_next_page must not be negative.");
                   }
                   // Settings are applied only after both fields have been checked, so a refused
                   // body changes neither. A field left out leaves its setting untouched.
                   if (ignore != body.end()) {
                       store.setIgnoreOffset(ignore->get<bool>());
                   }
                   if (remove) {
                       store.deleteAfterNextPage(*remove);
                   }
                   sendData(res, body);
               });
}

} // namespace ketravo::devserver
