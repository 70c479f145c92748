#pragma once
// A task started from a test and left running; done() tells whether it has finished.

#include "await_task.h"

namespace ketravo::test {

template <typename T> class StartedTask
{
public:
    explicit StartedTask(QCoro::Task<T> task) { detail::captureOutcome(std::move(task), _outcome); }

    bool done() const { return _outcome->done; }
    const std::optional<T>& value() const { return _outcome->value; }

private:
    std::shared_ptr<detail::TaskOutcome<T>> _outcome = std::make_shared<detail::TaskOutcome<T>>();
};

} // namespace ketravo::test
