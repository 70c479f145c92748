/*
 * Hands an address to the context's opener, or to the desktop's when none is set, and reports a
 * failure through the context's callbacks.
 */
#include "ui/common/open_external_url.h"

#include <QDesktopServices>

namespace ketravo {

const QUrl& VoiceAiLinks::privacyPolicy()
{
    static const QUrl address(QStringLiteral("https://ketravo.com/privacy"));
    return address;
}

const QUrl& VoiceAiLinks::subprocessors()
{
    static const QUrl address(QStringLiteral("https://ketravo.com/subprocessors"));
    return address;
}

bool openUrlWithDesktop(const QUrl& address)
{
    return QDesktopServices::openUrl(address);
}

void openExternalUrl(const ExternalUrlContext& context, const QUrl& address)
{
    const auto open = context.open ? context.open : &openUrlWithDesktop;
    if (open(address)) {
        return;
    }
    // An unset isMounted counts as still shown, so whether the message appears then depends on
    // showMessage alone.
    if (context.isMounted && !context.isMounted()) {
        return;
    }
    if (context.showMessage) {
        context.showMessage(QStringLiteral("Could not open ") + address.toString());
    }
}

} // namespace ketravo
