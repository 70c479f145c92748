/*
 * Wraps a task in a coroutine that counts it and logs its failure. Dropping the wrapper's own task
 * does not stop it.
 */
#include "core/detached_task.h"

#include "core/component_log.h"
#include "core/log_excerpt.h"

#include <QDebug>
#include <QScopeGuard>
#include <atomic>

namespace ketravo {

namespace {

std::atomic<int> running{0};

// The strings are taken by value because the coroutine can outlive its caller's frame.
QCoro::Task<void> runLoggingFailure(QCoro::Task<void> task, QString component, QString what)
{
    ++running;
    // Declared outside the try block, so a failure is logged before the count drops.
    const auto finished = qScopeGuard([] { --running; });
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(componentLog(component)).noquote()
            << QStringLiteral("[%1] %2 failed: %3")
                   .arg(component, what, logExcerpt(QString::fromUtf8(error.what())));
    }
}

} // namespace

void startDetached(QCoro::Task<void> task, QString component, QString what)
{
    runLoggingFailure(std::move(task), std::move(component), std::move(what));
}

int detachedTasksRunning()
{
    return running.load();
}

} // namespace ketravo
