#pragma once
// One screen of a group in a real window on the test display: loaded from the
// group's module by its qrc path with its required properties, driven by object
// name with mouse and keyboard, and photographed for review into the build's
// screenshots folder.

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace ketravo::test {

class ScreenWindow
{
public:
    ScreenWindow(QQmlEngine& engine, const QString& url, const QVariantMap& properties,
                 QSize size = QSize(520, 760))
    {
        _window.resize(size);
        _window.setTitle(url.section(QLatin1Char('/'), -1));
        QQmlComponent component(&engine, QUrl(url));
        if (!component.isReady()) {
            _error = url + QStringLiteral(": ") + component.errorString();
            return;
        }
        _root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!_root) {
            _error = url + QStringLiteral(": ") + component.errorString();
            return;
        }
        _root->setParentItem(_window.contentItem());
        _root->setSize(_window.size());
        _window.show();
        _window.requestActivate();
    }

    ~ScreenWindow() { _root.reset(); }

    QString error() const { return _error; }
    bool ready() { return _root && QTest::qWaitForWindowActive(&_window); }
    QQuickWindow& window() { return _window; }
    QQuickItem& root() { return *_root; }

    // Null when no item on the screen has that name. Searches the visual tree, which
    // also holds the items repeaters and loaders made.
    QQuickItem* item(const QString& objectName) const { return _find(_root.get(), objectName); }

    // Whether the item and every item above it are visible.
    bool shows(const QString& objectName) const
    {
        const QQuickItem* found = item(objectName);
        return found && found->isVisible();
    }

    QString text(const QString& objectName) const
    {
        const QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QString();
    }

    bool hasFocus(const QString& objectName) const
    {
        const QQuickItem* found = item(objectName);
        return found && found->hasActiveFocus();
    }

    void click(const QString& objectName)
    {
        QQuickItem* found = item(objectName);
        QVERIFY2(found && found->isVisible(), qPrintable(objectName + " is not shown"));
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&_window, Qt::LeftButton, {}, centre.toPoint());
    }

    // ASCII text, one key at a time, to the item with the keyboard focus.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(&_window, c.toLatin1());
        }
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(&_window, key, modifiers);
    }

    // build/test/screenshots/<name>.png, after the frames that are due.
    void screenshot(const QString& name)
    {
        QDir().mkpath(QStringLiteral(KETRAVO_SCREENSHOT_DIR));
        _window.grabWindow().save(QStringLiteral(KETRAVO_SCREENSHOT_DIR "/%1.png").arg(name));
    }

private:
    static QQuickItem* _find(QQuickItem* item, const QString& objectName)
    {
        if (item->objectName() == objectName) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = _find(child, objectName)) {
                return found;
            }
        }
        return nullptr;
    }

    QQuickWindow _window;
    std::unique_ptr<QQuickItem> _root;
    QString _error;
};

} // namespace ketravo::test
