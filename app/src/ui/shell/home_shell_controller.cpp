/*
 * Passes tab requests on to a stored callback, set from C++ or as a QML function, and drops them
 * while none is set.
 */
#include "ui/shell/home_shell_controller.h"

namespace ketravo {

HomeShellController::HomeShellController(QObject* parent)
    : QObject(parent)
{}

void HomeShellController::setShowTab(std::function<void(int)> showTab)
{
    _showTab = std::move(showTab);
}

void HomeShellController::setShowTabCallback(const QJSValue& showTab)
{
    if (!showTab.isCallable()) {
        _showTab = nullptr;
        return;
    }
    // The lambda keeps its own copy of the function value, so it does not depend on the caller's
    // argument.
    _showTab = [showTab](int tab) mutable { showTab.call({QJSValue(tab)}); };
}

void HomeShellController::showNotesTab()
{
    _show(notesTab);
}

void HomeShellController::showTasksTab()
{
    _show(tasksTab);
}

void HomeShellController::_show(int tab)
{
    if (_showTab) {
        _showTab(tab);
    }
}

} // namespace ketravo
