/*
 * Turns a JSON request body into a checked fault rule, writes rules back as JSON, and keeps the
 * pending ones in a locked list. Parsing settles the shape of the body first, then what the rule
 * does, then the optional texts, since which texts are allowed depends on the status and body kind
 * already read. Bad input leaves as an ApiError, so a half-filled rule never reaches the list.
 * Taking a rule searches, counts and removes under one lock, which keeps two request threads from
 * spending the same last use.
 */
#include "fault_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace ketravo::devserver {

namespace {

constexpr std::string_view testControlPrefix = "/__test";
constexpr std::int64_t maxDelayMs = 300'000;
constexpr std::array<std::string_view, 9> knownFields{
    "method", "path_prefix", "count", "status", "body", "code", "message", "delay_ms", "close"};
constexpr std::array<std::string_view, 7> httpMethods{"GET",   "HEAD",   "POST",   "PUT",
                                                      "PATCH", "DELETE", "OPTIONS"};

ApiError invalid(const std::string& field, const std::string& message)
{
    return ApiError(400, "validation_error", message, Json{{"field", field}});
}

// A field set to null is still present here: the caller gets a pointer to the null value and its
// type check rejects it.
const Json* member(const Json& object, const char* name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::int64_t integerIn(const Json& value, const std::string& field, std::int64_t min,
                       std::int64_t max)
{
    const auto outOfRange = [&] {
        return invalid(field, field + " must be an integer from " + std::to_string(min) + " to " +
                                  std::to_string(max) + ".");
    };
    // A number written as 2.0 is stored as a float, so it is refused even though its value is
    // whole.
    if (!value.is_number_integer()) {
        throw outOfRange();
    }
    // Compared before the signed conversion below, which would turn 18446744073709551615 into -1.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
        throw outOfRange();
    }
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max) {
        throw outOfRange();
    }
    return number;
}

std::string nonEmptyText(const Json& value, const std::string& field)
{
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        throw invalid(field, field + " must be a non-empty string.");
    }
    return value.get<std::string>();
}

FaultRule::Body bodyKind(const Json& value)
{
    if (value == "envelope") {
        return FaultRule::Body::Envelope;
    }
    if (value == "html") {
        return FaultRule::Body::Html;
    }
    if (value == "empty") {
        return FaultRule::Body::Empty;
    }
    throw invalid("body", "body must be \"envelope\", \"html\" or \"empty\".");
}

std::string_view bodyName(FaultRule::Body body)
{
    switch (body) {
    case FaultRule::Body::Envelope:
        return "envelope";
    case FaultRule::Body::Html:
        return "html";
    case FaultRule::Body::Empty:
        return "empty";
    }
    return "envelope";
}

} // namespace

bool isTestControlPath(std::string_view path)
{
    // A plain text prefix, so "/__testing" counts as a test control path too.
    return path.starts_with(testControlPrefix);
}

bool FaultRule::matches(std::string_view requestMethod, std::string_view path) const
{
    // The method comparison is case-sensitive, and the prefix ignores segment borders: "/health"
    // also matches "/healthz".
    return (method.empty() || method == requestMethod) && path.starts_with(pathPrefix);
}

FaultRule parseFaultRule(const Json& body)
{
    if (!body.is_object()) {
        throw ApiError(400, "validation_error", "A fault rule must be a JSON object.");
    }
    // A misspelt name such as "delayms" is refused here; otherwise the rule would be stored
    // without the delay its sender asked for.
    for (const auto& [key, value] : body.items()) {
        if (std::find(knownFields.begin(), knownFields.end(), key) == knownFields.end()) {
            throw invalid(key, "Unknown field \"" + key + "\".");
        }
    }

    FaultRule rule;
    if (const Json* method = member(body, "method")) {
        // The type test must come first, because reading a non-string as a string would throw the
        // JSON library's own error instead of an ApiError.
        if (!method->is_string() || std::find(httpMethods.begin(), httpMethods.end(),
                                              method->get<std::string>()) == httpMethods.end()) {
            throw invalid("method",
                          "method must be one of GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS.");
        }
        rule.method = method->get<std::string>();
    }

    const Json* prefix = member(body, "path_prefix");
    if (prefix == nullptr || !prefix->is_string() ||
        !prefix->get_ref<const std::string&>().starts_with('/')) {
        throw invalid("path_prefix", "path_prefix must be a path starting with \"/\".");
    }
    rule.pathPrefix = prefix->get<std::string>();
    if (isTestControlPath(rule.pathPrefix)) {
        throw invalid("path_prefix", "The test control routes cannot be faulted.");
    }

    if (const Json* count = member(body, "count")) {
        // The upper bound is the largest int, so the narrowing cast cannot change the value.
        rule.count =
            static_cast<int>(integerIn(*count, "count", 1, std::numeric_limits<int>::max()));
    }
    if (const Json* delay = member(body, "delay_ms")) {
        rule.delay = std::chrono::milliseconds(integerIn(*delay, "delay_ms", 0, maxDelayMs));
    }

    const Json* close = member(body, "close");
    // Checked before the status is read, since both branches below take the value as a bool.
    if (close != nullptr && !close->is_boolean()) {
        throw invalid("close", "close must be true or false.");
    }
    const Json* status = member(body, "status");
    if (status != nullptr) {
        // An explicit "close": false may accompany a status; only true contradicts it.
        if (close != nullptr && close->get<bool>()) {
            throw invalid("close", "close cannot be combined with status.");
        }
        rule.outcome = FaultRule::Outcome::Answer;
        rule.status = static_cast<int>(integerIn(*status, "status", 200, 599));
    } else if (close != nullptr && close->get<bool>()) {
        rule.outcome = FaultRule::Outcome::Close;
    }

    // These three describe an answer, and without a status there is none to send.
    for (const char* field : {"body", "code", "message"}) {
        if (member(body, field) != nullptr && status == nullptr) {
            throw invalid(field, std::string(field) + " needs a status.");
        }
    }
    if (const Json* kind = member(body, "body")) {
        rule.body = bodyKind(*kind);
    }
    // Runs after the body kind is stored. When "body" is left out the kind is still Envelope, so a
    // code or message is accepted.
    for (const char* field : {"code", "message"}) {
        if (member(body, field) != nullptr && rule.body != FaultRule::Body::Envelope) {
            throw invalid(field, std::string(field) + " only applies to an envelope body.");
        }
    }
    if (rule.outcome == FaultRule::Outcome::Answer) {
        // Fills whichever text the request left out: status 503 alone gives "service_unavailable"
        // and "Service unavailable.", while a given code keeps its own value beside the default
        // message.
        const StatusDescription fallback = describeStatus(rule.status);
        const Json* code = member(body, "code");
        const Json* message = member(body, "message");
        rule.code = code ? nonEmptyText(*code, "code") : fallback.code;
        rule.message = message ? nonEmptyText(*message, "message") : fallback.message;
    }

    // Such a rule would change nothing yet still use up a count on each match; "close": false
    // without status or delay ends here.
    if (rule.outcome == FaultRule::Outcome::PassThrough && rule.delay.count() == 0) {
        throw ApiError(400, "validation_error",
                       "A fault rule needs a status, close set to true or a delay_ms.");
    }
    return rule;
}

Json toJson(const FaultRule& rule)
{
    Json json{{"method", rule.method.empty() ? Json(nullptr) : Json(rule.method)},
              {"path_prefix", rule.pathPrefix},
              {"count", rule.count},
              {"delay_ms", rule.delay.count()},
              {"close", rule.outcome == FaultRule::Outcome::Close}};
    if (rule.outcome == FaultRule::Outcome::Answer) {
        json["status"] = rule.status;
        json["body"] = bodyName(rule.body);
        // Parsing fills in code and message for html and empty bodies as well, so they are left
        // out here where they play no part.
        if (rule.body == FaultRule::Body::Envelope) {
            json["code"] = rule.code;
            json["message"] = rule.message;
        }
    }
    return json;
}

void FaultRuleSet::add(FaultRule rule)
{
    const std::lock_guard lock(_mutex);
    _rules.push_back(std::move(rule));
}

void FaultRuleSet::clear()
{
    const std::lock_guard lock(_mutex);
    _rules.clear();
}

std::vector<FaultRule> FaultRuleSet::pending()
{
    const std::lock_guard lock(_mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads add or
    // take rules.
    return _rules;
}

std::optional<FaultRule> FaultRuleSet::take(std::string_view method, std::string_view path)
{
    const std::lock_guard lock(_mutex);
    // The search runs in insertion order, so of two overlapping rules the older is used up before
    // the newer gets a turn.
    const auto found = std::find_if(_rules.begin(), _rules.end(), [&](const FaultRule& rule) {
        return rule.matches(method, path);
    });
    if (found == _rules.end()) {
        return std::nullopt;
    }
    // Copied before the count drops, because erasing would leave the iterator dangling. A rule
    // with count 2 is handed out showing 2, stays with 1, is handed out showing 1, and is then
    // removed.
    FaultRule used = *found;
    if (--found->count == 0) {
        _rules.erase(found);
    }
    return used;
}

} // namespace ketravo::devserver
