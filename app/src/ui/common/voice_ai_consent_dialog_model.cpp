/*
 * The dialog is open exactly while _store is set. showDialog() sets it and waits; choose() writes
 * the answer to that store, runs _afterChoice and clears the pointer, and the openChanged that
 * follows ends the wait.
 */
#include "ui/common/voice_ai_consent_dialog_model.h"

#include "core/detached_task.h"

#include <QCoroSignal>

namespace ketravo {

VoiceAiConsentDialogModel::VoiceAiConsentDialogModel(ExternalUrlContext links,
                                                     std::function<QCoro::Task<void>()> afterChoice,
                                                     QObject* parent)
    : QObject(parent)
    , _links(std::move(links))
    , _afterChoice(std::move(afterChoice))
{}

QCoro::Task<void> VoiceAiConsentDialogModel::showDialog(SecureCloudAiPreferenceStore& store)
{
    // A caller arriving while the dialog is open joins the wait for the same choice; its own store
    // is not used.
    if (!_store) {
        _store = &store;
        emit openChanged();
    }
    const Lifetime::Watch alive = _lifetime.watch();
    while (_store) {
        co_await qCoro(this, &VoiceAiConsentDialogModel::openChanged);
        alive.check();
    }
}

QCoro::Task<void> VoiceAiConsentDialogModel::choose(bool cloudAllowed)
{
    // _busy stays set across both awaits below, so a second click before the dialog closes does
    // nothing.
    if (!_store || _busy) {
        co_return;
    }
    const Lifetime::Watch alive = _lifetime.watch();
    _setBusy(true);
    co_await _store->setAllowed(cloudAllowed);
    alive.check();
    if (_afterChoice) {
        co_await _afterChoice();
        alive.check();
    }
    // Cleared before openChanged is emitted, because the loop in showDialog() tests _store when
    // the signal wakes it.
    _store = nullptr;
    _setBusy(false);
    emit openChanged();
}

void VoiceAiConsentDialogModel::chooseCloud()
{
    startDetached(choose(true), QStringLiteral("VoiceAiConsent"),
                  QStringLiteral("storing the choice"));
}

void VoiceAiConsentDialogModel::chooseOnDevice()
{
    startDetached(choose(false), QStringLiteral("VoiceAiConsent"),
                  QStringLiteral("storing the choice"));
}

void VoiceAiConsentDialogModel::openPrivacyPolicy()
{
    openExternalUrl(_links, VoiceAiLinks::privacyPolicy());
}

void VoiceAiConsentDialogModel::openSubprocessors()
{
    openExternalUrl(_links, VoiceAiLinks::subprocessors());
}

void VoiceAiConsentDialogModel::_setBusy(bool busy)
{
    if (_busy != busy) {
        _busy = busy;
        emit busyChanged();
    }
}

} // namespace ketravo
