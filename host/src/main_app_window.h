#pragma once
// The main window: the view of the main UI engine, which runs the app's "main"
// entry point. Closing the window hides it; show() brings the same window back.

#include <ketravo/runtime/ui_engine.h>
#include <memory>

namespace ketravo::runtime {
class AppLibrary;
}

namespace ketravo::host {

class MainAppWindow
{
public:
    explicit MainAppWindow(const runtime::AppLibrary& app);

    void show();
    runtime::UiEngine& engine() { return *_engine; }

private:
    std::unique_ptr<runtime::UiEngine> _engine;
};

} // namespace ketravo::host
