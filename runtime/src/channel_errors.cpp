/*
 * Builds the what() texts of the channel exceptions from codes, messages and names.
 */
#include "ketravo/runtime/channel_errors.h"

namespace ketravo::runtime {

// The base class is initialised before the members, so its text is formatted while code and
// message still hold their values; the moves come after. Code "error" with message "gone" reads
// "PlatformError(error, gone)".
PlatformError::PlatformError(QString code, QString message, QVariant details)
    : ChannelError(QStringLiteral("PlatformError(%1, %2)").arg(code, message).toStdString())
    , _code(std::move(code))
    , _message(std::move(message))
    , _details(std::move(details))
{}

NotImplementedError::NotImplementedError(const QString& channel, const QString& method)
    : ChannelError(QStringLiteral("method %1 is not implemented on channel %2")
                       .arg(method, channel)
                       .toStdString())
{}

MissingImplementationError::MissingImplementationError(const QString& channel,
                                                       const QString& method)
    : ChannelError(QStringLiteral("no implementation found for method %1 on channel %2")
                       .arg(method, channel)
                       .toStdString())
{}

} // namespace ketravo::runtime
