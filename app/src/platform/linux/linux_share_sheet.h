#pragma once
// The share sheet on Linux: a small dialog offering the ShareActions for the
// exported file. `share` makes the file current and raises `shown`; the dialog
// binds the properties and calls the invokable actions.

#include "export/share_sheet.h"
#include "platform/linux/share_actions.h"

#include <QObject>

namespace ketravo {

class LinuxShareSheet final : public QObject, public ShareSheet
{
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName NOTIFY shown)
    Q_PROPERTY(QString filePath READ filePath NOTIFY shown)

public:
    explicit LinuxShareSheet(ShareActions& actions, QObject* parent = nullptr);

    QCoro::Task<void> share(ShareRequest request) override;

    QString fileName() const { return _request.subject; }
    QString filePath() const { return _request.filePath; }

    Q_INVOKABLE bool open();
    Q_INVOKABLE void showInFolder();
    // `destination` as the file dialog gives it: a local file URL.
    Q_INVOKABLE bool saveCopy(const QUrl& destination);
    Q_INVOKABLE void copy();
    Q_INVOKABLE bool email();

signals:
    void shown();

private:
    ShareActions& _actions;
    ShareRequest _request;
};

} // namespace ketravo
