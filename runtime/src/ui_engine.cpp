#include "ketravo/runtime/ui_engine.h"

#include "ketravo/runtime/app_library.h"

#include <QQmlEngine>
#include <QQuickView>

namespace ketravo::runtime {

UiEngine::UiEngine(QString name, QString entryPoint, QObject* parent)
    : QObject(parent)
    , _name(std::move(name))
    , _entryPoint(std::move(entryPoint))
    , _messenger(std::make_unique<BinaryMessenger>())
    , _view(std::make_unique<QQuickView>())
    , _appScope(std::make_unique<QObject>())
{
    _view->setResizeMode(QQuickView::SizeRootObjectToView);
}

// The app's objects go first: they may still hold subscriptions on the messenger
// and items in the view.
UiEngine::~UiEngine()
{
    _appScope.reset();
    _view.reset();
    _messenger.reset();
}

QQmlEngine& UiEngine::qmlEngine()
{
    return *_view->engine();
}

void UiEngine::run(const AppLibrary& app)
{
    app.entryPoint(_entryPoint)(this);
}

} // namespace ketravo::runtime
