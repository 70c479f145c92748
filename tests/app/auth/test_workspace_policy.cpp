// The workspace rules after a sign-in, over lists written as short texts:
// "Name" plus its app slugs, a trailing "*" on the name marking the current one.

#include "auth/workspace_policy.h"

#include <QTest>

using namespace ketravo;

namespace {

// "Home* notes tasks" → workspace Home, current, with the apps notes and tasks.
WorkspacesResult workspacesFrom(const QStringList& descriptions)
{
    WorkspacesResult result;
    for (const QString& description : descriptions) {
        // The first word is the name, and takeFirst removes it so that only slugs remain.
        // SkipEmptyParts keeps doubled spaces from becoming empty slugs. A description needs at
        // least one word, since takeFirst must not be called on an empty list.
        QStringList words = description.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Workspace workspace;
        workspace.name = words.takeFirst();
        if (workspace.name.endsWith(QLatin1Char('*'))) {
            // The star goes before the uuid is built: "Work*" gives the name "Work" and the uuid
            // "uuid-Work".
            workspace.name.chop(1);
            workspace.isCurrent = true;
        }
        workspace.accountUuid = QStringLiteral("uuid-") + workspace.name;
        for (const QString& slug : words) {
            workspace.apps.push_back(WorkspaceApp{slug, slug});
        }
        result.workspaces.push_back(workspace);
    }
    return result;
}

// Keeps the order of the input, which lets the picker rows check order as well as membership.
QStringList namesOf(const std::vector<Workspace>& workspaces)
{
    QStringList names;
    for (const Workspace& workspace : workspaces) {
        names << workspace.name;
    }
    return names;
}

// The decision as a kind and the workspaces it names.
std::pair<QString, QStringList> describe(const WorkspaceDecision& decision)
{
    if (std::holds_alternative<WorkspaceOk>(decision)) {
        return {QStringLiteral("ok"), {}};
    }
    if (const auto* autoSwitch = std::get_if<WorkspaceAutoSwitch>(&decision)) {
        return {QStringLiteral("autoSwitch"), {autoSwitch->workspace.name}};
    }
    if (const auto* picker = std::get_if<WorkspaceNeedsPicker>(&decision)) {
        return {QStringLiteral("picker"), namesOf(picker->workspaces)};
    }
    // Reached by whatever alternative the three checks above did not match.
    return {QStringLiteral("none"), {}};
}

} // namespace

// Each row runs through workspacesFrom, resolveWorkspace and describe, so a new rule can be
// covered by adding a row to decision_data.
class WorkspacePolicyTest : public QObject
{
    Q_OBJECT

private slots:
    void decision_data()
    {
        QTest::addColumn<QStringList>("workspaces");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("named");

        // A usable current workspace wins even when another one is usable too.
        QTest::newRow("two usable, one current: no picker")
            << QStringList{"Home notes tasks", "Work* notes"} << "ok" << QStringList{};
        QTest::newRow("current with tasks only is usable")
            << QStringList{"Work* tasks", "Home notes"} << "ok" << QStringList{};
        // A workspace counts as usable when it has notes or tasks. Crm has neither, so it is left
        // out of the picker although it is current.
        QTest::newRow("current unusable, two others usable: picker of those two")
            << QStringList{"Crm* crm", "Home notes", "Work tasks"} << "picker"
            << QStringList{"Home", "Work"};
        // Zeta before Alpha shows that the picker does not sort by name.
        QTest::newRow("several usable, none current: picker in server order")
            << QStringList{"Zeta notes", "Crm crm", "Alpha notes tasks"} << "picker"
            << QStringList{"Zeta", "Alpha"};
        QTest::newRow("one usable, not current: switched to")
            << QStringList{"Crm* crm", "Home notes"} << "autoSwitch" << QStringList{"Home"};
        // "Bare" has no slugs at all, which makes it as unusable as one with only foreign apps.
        QTest::newRow("one usable, no current: switched to")
            << QStringList{"Home tasks", "Bare"} << "autoSwitch" << QStringList{"Home"};
        QTest::newRow("only apps other than notes and tasks")
            << QStringList{"Crm* crm", "Wiki wiki"} << "none" << QStringList{};
        QTest::newRow("no workspaces") << QStringList{} << "none" << QStringList{};
    }

    void decision()
    {
        QFETCH(QStringList, workspaces);
        QFETCH(QString, kind);
        QFETCH(QStringList, named);
        const auto [decided, names] = describe(resolveWorkspace(workspacesFrom(workspaces)));
        QCOMPARE(decided, kind);
        // Names are compared in every row, so "ok" and "none" must come with an empty list.
        QCOMPARE(names, named);
    }
};

QTEST_GUILESS_MAIN(WorkspacePolicyTest)
#include "test_workspace_policy.moc"
