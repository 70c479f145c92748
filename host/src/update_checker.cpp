/*
 * Fetches the feed with one GET request and reduces the answer to an outcome. Each failure returns
 * early, so the comparison at the end works on a version that was really parsed.
 */
#include "update_checker.h"

#include "host_logging.h"

#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace ketravo::host {

UpdateChecker::UpdateChecker(QNetworkAccessManager& network, QUrl feed, QVersionNumber current,
                             std::chrono::milliseconds timeLimit)
    : _network(network)
    , _feed(std::move(feed))
    , _current(std::move(current))
    , _timeLimit(timeLimit)
{}

QCoro::Task<UpdateCheckResult> UpdateChecker::check() const
{
    // Copied before the first suspension: the checker may be gone by the answer.
    const QVersionNumber current = _current;
    QNetworkRequest request(_feed);
    // Running into this limit aborts the reply with an error, so a silent server takes the failure
    // branch below.
    request.setTransferTimeout(int(_timeLimit.count()));
    const std::unique_ptr<QNetworkReply> reply(_network.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    // Without an HTTP response the attribute is empty and this gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qCInfo(updaterLog).noquote()
            << "[Updater] update feed not reachable:" << reply->errorString();
        co_return UpdateCheckResult{};
    }
    const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
    // Broken JSON, a missing key and a non-string value all end as an empty string, caught by the
    // null check below.
    const QString version = feed.value(QStringLiteral("version")).toString();
    const QVersionNumber offered = QVersionNumber::fromString(version);
    if (offered.isNull()) {
        qCWarning(updaterLog).noquote() << "[Updater] the update feed names no version";
        co_return UpdateCheckResult{};
    }
    // Compares number by number: 1.10.0 is newer than 1.9.0, which a text comparison would
    // reverse.
    if (QVersionNumber::compare(offered, current) <= 0) {
        co_return UpdateCheckResult{UpdateCheckResult::Outcome::upToDate, version, {}};
    }
    // A malformed link is dropped, but the new version is still reported.
    const QUrl notes(feed.value(QStringLiteral("releaseNotes")).toString(), QUrl::StrictMode);
    co_return UpdateCheckResult{UpdateCheckResult::Outcome::newerAvailable, version,
                                notes.isValid() ? notes : QUrl()};
}

} // namespace ketravo::host
