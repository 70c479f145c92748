#pragma once
// One UI engine: a QML engine with its view, the engine's binary messenger and the
// name of the app entry point it runs ("main" or "quickDrawerMain"). The host
// creates it and shows its view; the app entry point fills the view and keeps its
// own objects under appScope(), which goes before the messenger does.

#include "ketravo/runtime/binary_messenger.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QQmlEngine;
class QQuickView;

namespace ketravo::runtime {

class AppLibrary;

class UiEngine : public QObject
{
    Q_OBJECT
public:
    UiEngine(QString name, QString entryPoint, QObject* parent = nullptr);
    ~UiEngine() override;

    const QString& name() const { return _name; }
    const QString& entryPoint() const { return _entryPoint; }

    QQuickView& view() { return *_view; }
    QQmlEngine& qmlEngine();
    BinaryMessenger& messenger() { return *_messenger; }

    // Parent of everything the app builds for this engine.
    QObject& appScope() { return *_appScope; }

    // Runs the app's entry point for this engine; throws if the library lacks it.
    void run(const AppLibrary& app);

private:
    QString _name;
    QString _entryPoint;
    std::unique_ptr<BinaryMessenger> _messenger;
    std::unique_ptr<QQuickView> _view;
    std::unique_ptr<QObject> _appScope;
};

} // namespace ketravo::runtime
