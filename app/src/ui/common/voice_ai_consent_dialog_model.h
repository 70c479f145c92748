#pragma once
// The cloud AI consent dialog's state. ensureVoiceAiConsent shows it through
// showDialog(), which opens the dialog and completes once a choice has been stored and
// the dialog has closed; the dialog has no other way out. The two links open the
// privacy policy and the subprocessors pages.

#include "core/lifetime.h"
#include "notes/cloud_ai_preference_store.h"
#include "ui/common/open_external_url.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace ketravo {

class VoiceAiConsentDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the screen that asks for consent")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // `afterChoice` runs once the choice is stored (the screens' copy of it is refreshed there).
    explicit VoiceAiConsentDialogModel(ExternalUrlContext links,
                                       std::function<QCoro::Task<void>()> afterChoice = {},
                                       QObject* parent = nullptr);

    bool isOpen() const { return _store != nullptr; }
    bool busy() const { return _busy; }

    // The store outlives the dialog.
    QCoro::Task<void> showDialog(SecureCloudAiPreferenceStore& store);
    // Stores the choice, then closes the dialog; returns when it has closed.
    QCoro::Task<void> choose(bool cloudAllowed);

    Q_INVOKABLE void chooseCloud();
    Q_INVOKABLE void chooseOnDevice();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openSubprocessors();

signals:
    void openChanged();
    void busyChanged();

private:
    void _setBusy(bool busy);

    ExternalUrlContext _links;
    std::function<QCoro::Task<void>()> _afterChoice;
    SecureCloudAiPreferenceStore* _store = nullptr;
    bool _busy = false;
    Lifetime _lifetime{"VoiceAiConsentDialogModel"};
};

} // namespace ketravo
