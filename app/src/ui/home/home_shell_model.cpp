/*
 * Builds the home page's models over one set of services and connects them: both tabs share the
 * undo message, the sheet asks for consent through the consent dialog, and the sync driver runs
 * the cycle. Counts streamed from the repositories feed the tab labels. The current tab decides
 * what newItem() does.
 */
#include "ui/home/home_shell_model.h"

#include "ui/home/home_texts.h"

namespace ketravo {

HomeShellModel::HomeShellModel(Services services, std::chrono::milliseconds syncPeriod,
                               QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
    , _offlineBanner(_services.connectivity)
    , _sync(HomeSyncDriver::Hooks{_services.startEvents, _services.stopEvents,
                                  [this] {
                                      // Builds the steps anew for each cycle; homeSyncSteps()
                                      // takes drainNow by value, so the one in _services is copied
                                      // and stays usable.
                                      return runSyncCycle(homeSyncSteps(
                                          _services.notes, _services.tasks, _services.drainNow));
                                  }},
            syncPeriod)
{
    const auto showMessage = [this](const QString& text) { emit messageRequested(text); };
    // isMounted answers true here, so a link that fails to open is reported through
    // messageRequested.
    _consent = std::make_unique<VoiceAiConsentDialogModel>(
        ExternalUrlContext{[] { return true; }, showMessage, _services.openUrl},
        [&policy = _services.policy] { return policy.refreshCloudAllowed(); });
    _notesTab = std::make_unique<NotesTabModel>(
        NotesTabModel::Services{_services.notes, _services.drainNow, _services.policy,
                                _services.displaySettings, _undoMessage});
    _tasksTab = std::make_unique<TasksTabModel>(
        TasksTabModel::Services{_services.tasks, _services.drainNow, _undoMessage});
    // The sheet's callback keeps a raw pointer to the consent dialog, so _consent must be built
    // first and, being declared earlier in the class, is destroyed later.
    _sheet = std::make_unique<NewNoteSheetModel>(NewNoteSheetModel::Services{
        _services.notes, _services.drainNow, _services.draft, _services.flow, _services.recording,
        _services.timers, _services.cloudAiPreference,
        [consent = _consent.get()](SecureCloudAiPreferenceStore& store) {
            return consent->showDialog(store);
        },
        showMessage});

    _noteCountStream = _services.notes.watchActiveNoteCount();
    _noteCountStream->subscribe(this, [this](qint64 count) {
        _noteCount = count;
        emit countsChanged();
    });
    _taskCountStream = _services.tasks.watchOpenTaskCount();
    _taskCountStream->subscribe(this, [this](qint64 count) {
        _taskCount = count;
        emit countsChanged();
    });
}

void HomeShellModel::start()
{
    _sync.start();
}

void HomeShellModel::showTab(int index)
{
    // Other indexes are ignored: showTab(2) leaves the current tab and emits nothing.
    if (index != _tabIndex && (index == 0 || index == 1)) {
        _tabIndex = index;
        emit tabIndexChanged();
    }
}

QString HomeShellModel::notesTabLabel() const
{
    return countedTabLabel(QStringLiteral("Notes"), _noteCount);
}

QString HomeShellModel::tasksTabLabel() const
{
    return countedTabLabel(QStringLiteral("Tasks"), _taskCount);
}

void HomeShellModel::setDisplayName(const QString& displayName)
{
    if (_services.displayName != displayName) {
        _services.displayName = displayName;
        emit displayNameChanged();
    }
}

QString HomeShellModel::accountInitial() const
{
    // Qualified because the member of the same name would otherwise hide the free function.
    return ketravo::accountInitial(_services.displayName);
}

QString HomeShellModel::newItemTooltip() const
{
    return ketravo::newItemTooltip(_tabIndex);
}

void HomeShellModel::newItem()
{
    // A new task is only requested through the signal, while a note is started here, with the
    // notes tab's current placement.
    if (_tabIndex == 1) {
        emit newTaskRequested(_tasksTab->selectedListUid().value_or(QString()),
                              _tasksTab->selectedListName().value_or(QString()));
        return;
    }
    _sheet->open(_notesTab->placement());
}

void HomeShellModel::windowStateChanged(bool visible, bool minimized, bool active)
{
    _sync.setLifecycle(appLifecycleFor(visible, minimized, active));
}

} // namespace ketravo
