#pragma once
// Fault rules of the test controls: "for the next N requests with this method
// and path prefix, answer like this instead" (an error status, after a delay,
// or no answer at all), and the thread-safe set the server checks them in.

#include "json_envelope.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketravo::devserver {

// Paths of the test controls themselves; they are never faulted.
bool isTestControlPath(std::string_view path);

struct FaultRule
{
    enum class Outcome
    {
        Answer,      // answer with status and body instead of the route
        Close,       // close the connection without answering
        PassThrough, // let the route answer (after the delay)
    };
    enum class Body
    {
        Envelope,
        Html,
        Empty,
    };

    std::string method; // empty: any method
    std::string pathPrefix;
    int count = 1;
    std::chrono::milliseconds delay{0};
    Outcome outcome = Outcome::PassThrough;
    int status = 0;
    Body body = Body::Envelope;
    std::string code;
    std::string message;

    bool matches(std::string_view requestMethod, std::string_view path) const;
};

// Reads a rule from a request body such as
// {"method":"GET","path_prefix":"/health","count":2,"status":503,"body":"envelope",
//  "code":"…","message":"…","delay_ms":0,"close":false}.
// Throws ApiError 400 "validation_error" (details.field names the field) on bad input.
FaultRule parseFaultRule(const Json& body);

// The rule as stored, defaults filled in, in the request's field names.
Json toJson(const FaultRule& rule);

class FaultRuleSet
{
public:
    void add(FaultRule rule);
    void clear();
    // The first added rule that matches, counted as used once; a used-up rule is dropped.
    std::optional<FaultRule> take(std::string_view method, std::string_view path);
    // The rules not used up yet, in the order they were added.
    std::vector<FaultRule> pending();

private:
    std::mutex _mutex;
    std::vector<FaultRule> _rules;
};

} // namespace ketravo::devserver
