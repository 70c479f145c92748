#pragma once
// The system share sheet, handed one exported file at a time.

#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

struct ShareRequest
{
    QString filePath;
    QString mimeType;
    QString subject;

    friend bool operator==(const ShareRequest&, const ShareRequest&) = default;
};

class ShareSheet
{
public:
    virtual ~ShareSheet() = default;
    // Completes once the sheet has the file; a failure propagates to the caller.
    virtual QCoro::Task<void> share(ShareRequest request) = 0;
};

} // namespace ketravo
