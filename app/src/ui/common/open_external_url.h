#pragma once
// Opening web addresses in the user's browser, and the two addresses the voice AI
// consent points to. A failure is told at the bottom of the window as "Could not open "
// followed by the address, unless the asking screen is gone.

#include <QString>
#include <QUrl>
#include <functional>

namespace ketravo {

struct VoiceAiLinks
{
    static const QUrl& privacyPolicy();
    static const QUrl& subprocessors();
};

struct ExternalUrlContext
{
    // Whether the asking screen is still shown.
    std::function<bool()> isMounted;
    // Shows a message at the bottom of the window.
    std::function<void(const QString&)> showMessage;
    // Opens the address in the default application; false when that failed.
    std::function<bool(const QUrl&)> open;
};

// The default opener: the desktop's URL handler.
bool openUrlWithDesktop(const QUrl& address);

void openExternalUrl(const ExternalUrlContext& context, const QUrl& address);

} // namespace ketravo
