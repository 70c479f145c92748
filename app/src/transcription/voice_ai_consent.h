#pragma once
// ensureVoiceAiConsent: before a recording, asks the user once whether recordings may go to
// cloud AI services. Only while no choice is stored, and only when the asking screen is still
// on screen, it shows the consent dialog and waits until it is closed; the dialog's buttons
// store the choice.

#include "notes/cloud_ai_preference_store.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace ketravo {

struct VoiceAiConsentPrompt
{
    // Whether the screen that asks is still shown.
    std::function<bool()> isMounted;
    // Shows the dialog (not dismissed by a tap outside it); completes when it has closed.
    std::function<QCoro::Task<void>(SecureCloudAiPreferenceStore&)> showDialog;
};

QCoro::Task<void> ensureVoiceAiConsent(VoiceAiConsentPrompt prompt,
                                       SecureCloudAiPreferenceStore& store);

} // namespace ketravo
