// The texts the sign-in, lock and enrollment screens build, as tables: the
// second-factor sub-text and its links, the workspace card subtitle, the provider
// labels, and how each screen names the machine's biometric.

#include "ui/signin/signin_texts.h"

#include <QTest>

using namespace ketravo;

// Qt Test carries table cells by meta-type, so the column types that are not Qt's own are declared
// to it. The macro specialises a Qt template and therefore stands at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(BiometricKind)
Q_DECLARE_METATYPE(WorkspaceRole)

namespace {

// A cell's type has to match its column's type, so an absent value is streamed as a typed
// optional; a bare std::nullopt has a type of its own and would not fit the column.
const std::optional<QString> none = std::nullopt;

// Wraps a literal for an optional column. text("") gives an optional that holds an empty string,
// which is a different input from none, and the rows use both.
std::optional<QString> text(const char* value)
{
    return QString::fromUtf8(value);
}

} // namespace

class TestSignInTexts : public QObject
{
    Q_OBJECT

private slots:
    void mfaSubText_data();
    void mfaSubText();
    void workspaceSubtitle_data();
    void workspaceSubtitle();
    void biometricNames_data();
    void biometricNames();
};

void TestSignInTexts::mfaSubText_data()
{
    QTest::addColumn<std::optional<QString>>("method");
    QTest::addColumn<std::optional<QString>>("hint");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("newCode");
    QTest::addColumn<bool>("emailInstead");

    // The hint is filled in on purpose: the expected sentence shows that "totp" drops it.
    QTest::newRow("authenticator app, hint ignored")
        << text("totp") << text("+1 *** 12")
        << "Open your authenticator app and enter the 6-digit code." << false << true;
    QTest::newRow("sms with hint")
        << text("sms") << text("+1 *** *** 42")
        << "Enter the 6-digit code sent by SMS to +1 *** *** 42." << true << true;
    // An empty hint counts as no hint, so the sentence ends after "SMS" without a dangling "to".
    QTest::newRow("sms, empty hint")
        << text("sms") << text("") << "Enter the 6-digit code sent by SMS." << true << true;
    QTest::newRow("email, no hint")
        << text("email") << none << "Enter the 6-digit code sent by email." << true << false;
    QTest::newRow("email with hint")
        << text("email") << text("d***@ketravo.test")
        << "Enter the 6-digit code sent by email to d***@ketravo.test." << true << false;
    // The wording falls back to email, yet the email link stays on offer. In this table it is
    // withdrawn for "email" itself and for a missing method, not for a method the screen does not
    // know.
    QTest::newRow("unknown method reads as email")
        << text("push") << none << "Enter the 6-digit code sent by email." << true << true;
    QTest::newRow("no method") << none << none << "Enter the 6-digit code sent by email." << true
                               << false;
}

void TestSignInTexts::mfaSubText()
{
    QFETCH(std::optional<QString>, method);
    QFETCH(std::optional<QString>, hint);
    QFETCH(QString, expected);
    QFETCH(bool, newCode);
    QFETCH(bool, emailInstead);

    // The slot of the same name hides the free function inside the class, so the call needs its
    // namespace; workspaceSubtitle() below is qualified for the same reason.
    QCOMPARE(ketravo::mfaSubText(method, hint), expected);
    QCOMPARE(offersNewCode(method), newCode);
    QCOMPARE(offersEmailInstead(method), emailInstead);
}

void TestSignInTexts::workspaceSubtitle_data()
{
    QTest::addColumn<WorkspaceRole>("role");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QStringList>("apps");
    QTest::addColumn<QString>("expected");

    // Fixes the order of the parts: role, guest mark, then the app names joined by commas.
    QTest::newRow("guest admin with two apps")
        << WorkspaceRole::admin << true << QStringList{"Notes", "Tasks"}
        << QStringLiteral("Admin · Guest · Notes, Tasks");
    QTest::newRow("manager with one app") << WorkspaceRole::manager << false << QStringList{"Notes"}
                                          << QStringLiteral("Manager · Notes");
    QTest::newRow("member without apps") << WorkspaceRole::user << false << QStringList{}
                                         << QStringLiteral("Member · No apps available");
    // The text for an empty app list takes the place of the names and leaves the guest mark where
    // it was.
    QTest::newRow("guest member without apps")
        << WorkspaceRole::user << true << QStringList{}
        << QStringLiteral("Member · Guest · No apps available");
}

void TestSignInTexts::workspaceSubtitle()
{
    QFETCH(WorkspaceRole, role);
    QFETCH(bool, guest);
    QFETCH(QStringList, apps);
    QFETCH(QString, expected);

    Workspace workspace;
    workspace.name = QStringLiteral("Acme");
    workspace.role = role;
    workspace.isGuest = guest;
    for (const QString& name : apps) {
        // The two fields differ in case, "notes" and "Notes", so the expected subtitle shows that
        // the second one is displayed.
        workspace.apps.push_back(WorkspaceApp{name.toLower(), name});
    }
    QCOMPARE(ketravo::workspaceSubtitle(workspace), expected);
}

void TestSignInTexts::biometricNames_data()
{
    QTest::addColumn<BiometricKind>("kind");
    QTest::addColumn<QString>("lockName");
    QTest::addColumn<QString>("enrollmentName");

    QTest::newRow("face") << BiometricKind::face << "Face ID"
                          << "Face ID";
    // The two screens word the same reader differently, which is why the table has two name
    // columns.
    QTest::newRow("fingerprint reader") << BiometricKind::fingerprint << "fingerprint"
                                        << "fingerprint unlock";
    QTest::newRow("generic") << BiometricKind::generic << "biometrics"
                             << "biometric unlock";
    // A machine without a biometric gets the generic words, not an empty name.
    QTest::newRow("none") << BiometricKind::none << "biometrics"
                          << "biometric unlock";
}

void TestSignInTexts::biometricNames()
{
    QFETCH(BiometricKind, kind);
    QFETCH(QString, lockName);
    QFETCH(QString, enrollmentName);

    QCOMPARE(lockScreenBiometricName(kind), lockName);
    QCOMPARE(enrollmentBiometricName(kind), enrollmentName);
}

QTEST_GUILESS_MAIN(TestSignInTexts)
#include "test_signin_texts.moc"
