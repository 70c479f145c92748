#pragma once
// The offline banner's state: shown while the connectivity monitor's last report says
// offline, hidden before the first report and while online.

#include "net/connectivity_monitor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ketravo {

class OfflineBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the screen that shows the banner")
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    // The monitor outlives the model.
    explicit OfflineBannerModel(ConnectivityMonitor& connectivity, QObject* parent = nullptr);

    bool visible() const { return _visible; }
    static QString text();

signals:
    void visibleChanged();

private:
    bool _visible = false;
};

} // namespace ketravo
