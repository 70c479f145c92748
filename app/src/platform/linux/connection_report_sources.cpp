/*
 * Reports which kinds of network connection the machine has and signals when that may have
 * changed. The factory at the end tries the source backed by QNetworkInformation and falls back to
 * polling the interfaces when that source cannot be loaded. The first forwards the backend's own
 * signals and reads the state afresh on each request. The second compares a new report with the
 * last one on every timer tick and signals only a difference. The first gives a single kind, while
 * the second can give several at once.
 */
#include "platform/linux/connection_report_sources.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace ketravo {

namespace {

ConnectionKind kindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionKind::ethernet;
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionKind::cellular;
    case QNetworkInformation::TransportMedium::Bluetooth:
    case QNetworkInformation::TransportMedium::Unknown:
        return ConnectionKind::other;
    }
    return ConnectionKind::other;
}

ConnectionKind kindOf(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return ConnectionKind::ethernet;
    case QNetworkInterface::Wifi:
        return ConnectionKind::wifi;
    case QNetworkInterface::Phonet:
    case QNetworkInterface::Ppp:
        return ConnectionKind::cellular;
    case QNetworkInterface::Virtual:
        return ConnectionKind::vpn;
    default:
        return ConnectionKind::other;
    }
}

} // namespace

std::unique_ptr<NetworkInformationSource> NetworkInformationSource::load()
{
    // The backend is loaded once for the whole process and reached through instance(), so this has
    // to succeed before the constructor and current() use that pointer unchecked.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return nullptr;
    }
    const auto* information = QNetworkInformation::instance();
    // A backend that loads but does not know the reachability is turned down as well, so that the
    // caller falls back to polling.
    if (!information || information->reachability() == QNetworkInformation::Reachability::Unknown) {
        return nullptr;
    }
    return std::unique_ptr<NetworkInformationSource>(new NetworkInformationSource());
}

NetworkInformationSource::NetworkInformationSource()
{
    const auto* information = QNetworkInformation::instance();
    // Both signals are needed: a move from Wi-Fi to cable can change the medium while the
    // reachability stays the same.
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            &ConnectionReportSource::changed);
    connect(information, &QNetworkInformation::transportMediumChanged, this,
            &ConnectionReportSource::changed);
}

ConnectionReport NetworkInformationSource::current() const
{
    const auto* information = QNetworkInformation::instance();
    // Only a definite Disconnected means no connection; reachability limited to the local network
    // still reports its medium.
    if (information->reachability() == QNetworkInformation::Reachability::Disconnected) {
        return {ConnectionKind::none};
    }
    return {kindOf(information->transportMedium())};
}

InterfacePollingSource::InterfacePollingSource(std::chrono::milliseconds interval)
{
    // Taken before the timer starts, so that the first tick has a real state to compare with and
    // does not signal a change that never happened.
    _last = current();
    connect(&_timer, &QTimer::timeout, this, &InterfacePollingSource::_poll);
    _timer.start(interval);
}

ConnectionReport InterfacePollingSource::current() const
{
    ConnectionReport report;
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // Both flags must be set: a network card without a cable can be up but not running.
        // Comparing with `wanted` demands the pair, where a plain test for non-zero would accept
        // either.
        if ((flags & wanted) == wanted && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
            report.push_back(kindOf(interface.type()));
        }
    }
    // A report from here has at least one entry; having no usable interface is said by `none` and
    // not by an empty list.
    if (report.empty()) {
        report.push_back(ConnectionKind::none);
    }
    return report;
}

void InterfacePollingSource::_poll()
{
    ConnectionReport report = current();
    if (report != _last) {
        _last = std::move(report);
        emit changed();
    }
}

std::unique_ptr<ConnectionReportSource> makePlatformConnectionSource()
{
    if (auto information = NetworkInformationSource::load()) {
        return information;
    }
    return std::make_unique<InterfacePollingSource>();
}

} // namespace ketravo
