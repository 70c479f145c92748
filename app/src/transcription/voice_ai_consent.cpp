/*
 * Reads the store first and checks the screen only after that wait, since it may have closed in
 * between.
 */
#include "transcription/voice_ai_consent.h"

namespace ketravo {

QCoro::Task<void> ensureVoiceAiConsent(VoiceAiConsentPrompt prompt,
                                       SecureCloudAiPreferenceStore& store)
{
    const std::optional<bool> stored = co_await store.isAllowed();
    // A stored refusal is a choice too and skips the dialog; without an isMounted callback the
    // screen counts as shown.
    if (stored || (prompt.isMounted && !prompt.isMounted())) {
        co_return;
    }
    co_await prompt.showDialog(store);
}

} // namespace ketravo
