#pragma once
// Owns the quick drawer: its panel and the drawer engine ("quick_drawer",
// running "quickDrawerMain"), both built on the first "toggle" and kept until
// the process ends. Answers "kt.quickdrawer" from the main engine ("toggle",
// "hide", "showMainWindow") and, once built, "kt.drawerbridge" from the drawer
// engine, whose requests it relays to the main engine on "kt.mainsync" without
// waiting for the answer. Each time the panel takes focus it sends "didShow" on
// "kt.quickdrawer.lifecycle" to the drawer engine.

#include "keyable_panel.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/method_codec.h>
#include <ketravo/runtime/ui_engine.h>
#include <memory>
#include <optional>

namespace ketravo::runtime {
class AppLibrary;
}

namespace ketravo::host {

class MainAppWindow;

class QuickDrawerController : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize panelSize{360, 460};

    // `mainMessenger` is the main engine's host end, the way to "kt.mainsync";
    // without it the drawer's requests only hide the panel and raise the window.
    QuickDrawerController(const runtime::AppLibrary& app, runtime::MessengerEnd* mainMessenger,
                          MainAppWindow* mainWindow, QObject* parent = nullptr);
    ~QuickDrawerController() override;

    // Installs the handler of "kt.quickdrawer" on the main engine's host end.
    void installChannel(runtime::MessengerEnd& messenger);

    void toggle();
    void hide();
    void showMainWindow();

    // Both none until the first toggle.
    runtime::UiEngine* engine() { return _engine.get(); }
    KeyablePanel* panel() { return _panel.get(); }

private:
    void _answerQuickDrawer(const runtime::MethodCall& call);
    void _answerBridge(const runtime::MethodCall& call);
    void _build();
    void _forwardToMain(const QString& method, const QVariant& arguments = {});

    const runtime::AppLibrary& _app;
    std::unique_ptr<runtime::UiEngine> _engine;
    std::unique_ptr<KeyablePanel> _panel;
    runtime::MessengerEnd* _mainMessenger;
    QPointer<MainAppWindow> _mainWindow;
};

} // namespace ketravo::host
