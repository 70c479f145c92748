#pragma once
// A rule for every coroutine in this code base, kept in one place: name a task (or any
// object a coroutine call takes) before awaiting it,
//
//     QCoro::Task<int> recovering = recovery.recover();
//     if (co_await std::move(recovering) > 0) { ... }
//
// rather than awaiting a temporary (`co_await recovery.recover()` with braced or
// converted arguments, `co_await share(ShareRequest{...})`, a lambda built in the
// expression). GCC 12 mishandles temporaries of a co_await full-expression: it destroys
// some twice and leaks others, which shows up as crashes under the sanitizers or as
// work that silently never finishes. Sites that follow the rule point here.
