#pragma once
// The two screens around biometric unlock:
//   LockViewModel                 the stored session waits behind a biometric check;
//                                 the screen starts one check by itself once shown
//   BiometricEnrollmentViewModel  asks once after a sign-in whether to unlock with
//                                 the biometric from now on
// Both name the machine's biometric the way their screen words it and pick its icon
// ("face", "fingerprint" or "lock").

#include "auth/auth_controller.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration>

namespace ketravo {

class LockViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ketravo::AuthController* controller READ controller WRITE setController NOTIFY
                   controllerChanged REQUIRED)
    Q_PROPERTY(QString biometricName READ biometricName NOTIFY kindChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY kindChanged)

public:
    explicit LockViewModel(QObject* parent = nullptr);

    AuthController* controller() const { return _controller; }
    void setController(AuthController* controller);
    QString biometricName() const;
    QString icon() const;

    QCoro::Task<void> unlock();
    QCoro::Task<void> useDifferentAccount();
    Q_INVOKABLE QCoro::QmlTask startUnlock() { return unlock(); }
    Q_INVOKABLE QCoro::QmlTask startUseDifferentAccount() { return useDifferentAccount(); }

signals:
    void controllerChanged();
    void kindChanged();

private:
    QPointer<AuthController> _controller;
};

class BiometricEnrollmentViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ketravo::AuthController* controller READ controller WRITE setController NOTIFY
                   controllerChanged REQUIRED)
    Q_PROPERTY(QString biometricName READ biometricName NOTIFY kindChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY kindChanged)

public:
    explicit BiometricEnrollmentViewModel(QObject* parent = nullptr);

    AuthController* controller() const { return _controller; }
    void setController(AuthController* controller);
    QString biometricName() const;
    QString icon() const;

    QCoro::Task<void> enable();
    QCoro::Task<void> skip();
    Q_INVOKABLE QCoro::QmlTask startEnable() { return enable(); }
    Q_INVOKABLE QCoro::QmlTask startSkip() { return skip(); }

signals:
    void controllerChanged();
    void kindChanged();

private:
    QPointer<AuthController> _controller;
};

} // namespace ketravo
