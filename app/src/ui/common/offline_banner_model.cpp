/*
 * Turns the connectivity monitor's online reports into the banner's visible flag and supplies its
 * fixed text.
 */
#include "ui/common/offline_banner_model.h"

namespace ketravo {

OfflineBannerModel::OfflineBannerModel(ConnectivityMonitor& connectivity, QObject* parent)
    : QObject(parent)
{
    connectivity.onlineChanges().subscribe(this, [this](bool online) {
        // Repeated reports of one state emit nothing, nor does a first report of online.
        if (_visible != !online) {
            _visible = !online;
            emit visibleChanged();
        }
    });
}

QString OfflineBannerModel::text()
{
    return QStringLiteral("Not connected. Your notes and tasks are saved on this device — "
                          "transcription and sync resume automatically when you're back online.");
}

} // namespace ketravo
