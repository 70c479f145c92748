#pragma once
// Asks the update feed whether a newer Ketravo exists. The feed is a small JSON
// document: {"version": "1.2.0", "releaseNotes": "https://…"}. The updates
// themselves come from the package manager; nothing is downloaded or run.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <chrono>

class QNetworkAccessManager;

namespace ketravo::host {

struct UpdateCheckResult
{
    enum class Outcome
    {
        newerAvailable,
        upToDate,
        // No answer, a failed answer or a feed that is not the document above.
        unavailable
    };

    Outcome outcome = Outcome::unavailable;
    QString version;   // the feed's version, when it named one
    QUrl releaseNotes; // with newerAvailable, when the feed gave a link
};

class UpdateChecker
{
public:
    UpdateChecker(QNetworkAccessManager& network, QUrl feed, QVersionNumber current,
                  std::chrono::milliseconds timeLimit = std::chrono::seconds(15));

    // Never throws: every failure is the outcome `unavailable`, logged.
    QCoro::Task<UpdateCheckResult> check() const;

private:
    QNetworkAccessManager& _network;
    QUrl _feed;
    QVersionNumber _current;
    std::chrono::milliseconds _timeLimit;
};

} // namespace ketravo::host
