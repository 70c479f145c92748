#pragma once
// A small relay between the app shell and the home shell: the shell asks for a tab,
// the home shell, while it is on screen, has handed over how to show one. Without
// that callback the requests do nothing.

#include <QJSValue>
#include <QObject>
#include <QtQmlIntegration>
#include <functional>

namespace ketravo {

class HomeShellController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app shell owns the one home shell controller")

public:
    static constexpr int notesTab = 0;
    static constexpr int tasksTab = 1;

    explicit HomeShellController(QObject* parent = nullptr);

    // An empty callback removes the one before.
    void setShowTab(std::function<void(int)> showTab);
    // The home shell's form: a function taking the tab index; undefined or null removes it.
    Q_INVOKABLE void setShowTabCallback(const QJSValue& showTab);
    bool hasShowTab() const { return static_cast<bool>(_showTab); }

    Q_INVOKABLE void showNotesTab();
    Q_INVOKABLE void showTasksTab();

private:
    void _show(int tab);

    std::function<void(int)> _showTab;
};

} // namespace ketravo
