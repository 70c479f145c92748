// The shared screen pieces without a window: the time stamp, the collection selector and its
// name prompt, the offline banner, the undo message, external links and the consent dialog.

#include "await_task.h"
#include "memory_secure_store.h"
#include "spin_until.h"
#include "ui/common/collection_name_prompt.h"
#include "ui/common/collection_selector.h"
#include "ui/common/note_timestamp.h"
#include "ui/common/offline_banner_model.h"
#include "ui/common/open_external_url.h"
#include "ui/common/undo_message_model.h"
#include "ui/common/voice_ai_consent_dialog_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

using Options = std::vector<CollectionOption>;
using Entries = std::vector<CollectionMenuEntry>;
using Kind = CollectionMenuEntry::Kind;

// isOnline() says true throughout, even after `false` was published, so a banner that appears can
// only have followed the stream. Replay::latest hands the last report to a subscriber that arrives
// after it was published.
class ManualConnectivity final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return true; }
    ChangeStream<bool>& onlineChanges() override { return changes; }

    ChangeStream<bool> changes{Replay::latest};
};

// Not in alphabetical order on purpose of the menu rows: "Work" before "Home" shows that the menu
// keeps the order it is given. Sorting is a separate step, done by sortedCollectionOptions().
const Options twoOptions{{QStringLiteral("b"), QStringLiteral("Work")},
                         {QStringLiteral("a"), QStringLiteral("Home")}};

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Options)
Q_DECLARE_METATYPE(Entries)

class TestSharedPieces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Five hours east of UTC and no daylight saving: a local day differs from the UTC one.
        qputenv("TZ", "XST-5");
        // POSIX writes offsets with the opposite sign, so "XST-5" lies east of UTC. tzset() makes
        // the C library take the new value, and initTestCase() runs ahead of the rows and tests,
        // so no time is converted with the machine's own zone.
        tzset();
    }

    // Moments are shown in local time: 04:07 UTC plus five hours gives 09:07, and 19:00 UTC on 31
    // December becomes midnight of 1 January in the next year. Days carry no leading zero but
    // hours do, and seconds are cut off rather than rounded, so 23:59:59 stays 23:59.
    void noteTimestamp_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("morning, stored as UTC")
            << QDateTime(QDate(2024, 3, 5), QTime(4, 7), Qt::UTC) << "2024 Mar 5, 09:07";
        QTest::newRow("UTC evening is the next local day")
            << QDateTime(QDate(2024, 12, 31), QTime(19, 0), Qt::UTC) << "2025 Jan 1, 00:00";
        QTest::newRow("local time stays")
            << QDateTime(QDate(2024, 11, 25), QTime(23, 59, 59)) << "2024 Nov 25, 23:59";
    }

    void noteTimestamp()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        QCOMPARE(formatNoteTimestamp(moment), text);
    }

    // With `allEntries` the button filters a list, without it the button moves an item, and the
    // tooltip depends on that flag alone. A selected id that is no longer among the options falls
    // back to the text for no selection, so a deleted collection leaves no stale name behind.
    void selectorButton_data()
    {
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<bool>("allEntries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("selected option") << std::optional<QString>("a") << true << "Home"
                                         << "Filter";
        QTest::newRow("nothing selected, all entries")
            << std::optional<QString>() << true << "View all"
            << "Filter";
        QTest::newRow("nothing selected, move") << std::optional<QString>() << false << "…"
                                                << "Move";
        QTest::newRow("selected option gone")
            << std::optional<QString>("gone") << true << "View all"
            << "Filter";
    }

    void selectorButton()
    {
        QFETCH(std::optional<QString>, selected);
        QFETCH(bool, allEntries);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QCOMPARE(collectionButtonText(twoOptions, selected, allEntries), text);
        QCOMPARE(collectionButtonTooltip(allEntries), tooltip);
    }

    // The create entry comes first, "View all" follows only with `allEntries`, and the divider
    // appears only when there are options for it to separate.
    void selectorMenu_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<bool>("allEntries");
        QTest::addColumn<Entries>("entries");
        // The ids "__create__" and "__view_all__" are the same strings that collectionMenuChoice()
        // turns back into a choice, so both functions have to agree on them.
        const CollectionMenuEntry create{Kind::create, "__create__", "New List"};
        const CollectionMenuEntry divider{Kind::divider, {}, {}};
        QTest::newRow("no options, all entries")
            << Options{} << std::optional<QString>() << true
            << Entries{create, {Kind::viewAll, "__view_all__", "View all", true}};
        QTest::newRow("no options, move")
            << Options{} << std::optional<QString>() << false << Entries{create};
        QTest::newRow("an option selected")
            << twoOptions << std::optional<QString>("a") << true
            << Entries{create,
                       {Kind::viewAll, "__view_all__", "View all", false},
                       divider,
                       {Kind::option, "b", "Work", false},
                       {Kind::option, "a", "Home", true}};
        // The fourth value is left out of these option entries and takes its default, which has to
        // equal the unselected state for the comparison to hold.
        QTest::newRow("move mode has no View all")
            << twoOptions << std::optional<QString>() << false
            << Entries{create, divider, {Kind::option, "b", "Work"}, {Kind::option, "a", "Home"}};
    }

    void selectorMenu()
    {
        QFETCH(Options, options);
        QFETCH(std::optional<QString>, selected);
        QFETCH(bool, allEntries);
        QFETCH(Entries, entries);
        // This compares the whole list, order included. A failing row reports only that the lists
        // differ, not which entry does.
        QVERIFY(collectionMenuEntries(options, selected, allEntries, "New List") == entries);
    }

    // Two reserved ids are translated specially: one asks for a new collection, the other selects
    // "no collection", expressed as an empty id. Other text is taken as a collection id and passed
    // through.
    void selectorChoicesAndOrder()
    {
        using Choice = CollectionChoice;
        QVERIFY(collectionMenuChoice("__create__") == (Choice{Choice::Kind::create, {}}));
        QVERIFY(collectionMenuChoice("__view_all__") == (Choice{Choice::Kind::select, {}}));
        QVERIFY(collectionMenuChoice("b") == (Choice{Choice::Kind::select, QString("b")}));

        // The order ignores case. A plain comparison by character code would put "Zoo" before
        // "banking", since capitals sort ahead of small letters.
        const Options sorted = sortedCollectionOptions(
            {{"1", "work"}, {"2", "Archive"}, {"3", "banking"}, {"4", "Zoo"}});
        QStringList names;
        for (const auto& option : sorted) {
            names << option.name;
        }
        QCOMPARE(names, QStringList({"Archive", "banking", "work", "Zoo"}));
    }

    // An absent result means there is nothing to save. The text is trimmed first and then dropped
    // if it is empty or equal to the initial name, so " Work  " against "Work" gives nothing. The
    // comparison respects case, which lets a user rename "Work" to "work".
    void namePrompt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("initial");
        QTest::addColumn<std::optional<QString>>("result");
        // A streamed cell must have exactly the column's type, so a typed empty optional is used
        // here rather than std::nullopt.
        const std::optional<QString> none;
        QTest::newRow("new name trimmed") << "  Ideas " << none << std::optional<QString>("Ideas");
        QTest::newRow("empty") << "" << none << none;
        QTest::newRow("white space only") << "   " << none << none;
        QTest::newRow("unchanged") << "Work" << std::optional<QString>("Work") << none;
        QTest::newRow("unchanged after trimming")
            << " Work  " << std::optional<QString>("Work") << none;
        QTest::newRow("renamed") << "Work 2" << std::optional<QString>("Work")
                                 << std::optional<QString>("Work 2");
        QTest::newRow("case is a change")
            << "work" << std::optional<QString>("Work") << std::optional<QString>("work");
    }

    void namePrompt()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, initial);
        QFETCH(std::optional<QString>, result);
        QCOMPARE(collectionNameResult(text, initial), result);
    }

    // An absent initial name means creation and a present one means renaming, the same distinction
    // that collectionNameResult() receives.
    void namePromptLabel()
    {
        QCOMPARE(collectionNameConfirmLabel(std::nullopt), "Create");
        QCOMPARE(collectionNameConfirmLabel(QString("Work")), "Rename");
    }

    void offlineBannerFollowsReports()
    {
        ManualConnectivity connectivity;
        OfflineBannerModel banner(connectivity);
        QSignalSpy changes(&banner, &OfflineBannerModel::visibleChanged);
        // Until something has been reported the state is unknown, and unknown must not be shown as
        // offline.
        QVERIFY2(!banner.visible(), "nothing before the first report");

        connectivity.changes.publish(false);
        QVERIFY(banner.visible());
        connectivity.changes.publish(true);
        QVERIFY(!banner.visible());
        QCOMPARE(changes.count(), 2);

        // The last report is now offline and nothing more is published, so the second banner can
        // learn of it only through the stream's replay.
        connectivity.changes.publish(false);
        OfflineBannerModel late(connectivity);
        QVERIFY2(late.visible(), "a banner built later takes the last report");
    }

    void undoMessage()
    {
        // An hour is far longer than the test runs, so the timer cannot close the message and only
        // undo() and close() act on it.
        UndoMessageModel message(1h);
        int firstUndone = 0;
        int secondUndone = 0;
        message.show("Note deleted", [&] { ++firstUndone; });
        // Showing a second message replaces the first together with its action, so the first
        // deletion can no longer be undone from here.
        message.show("Task deleted", [&] { ++secondUndone; });
        QVERIFY(message.visible());
        QCOMPARE(message.text(), "Task deleted");

        message.undo();
        // The second undo() must find no action left: secondUndone stays at 1, so a double tap
        // does not restore twice.
        message.undo();
        QCOMPARE(firstUndone, 0);
        QCOMPARE(secondUndone, 1);
        QVERIFY(!message.visible());

        message.show("Note deleted", [&] { ++firstUndone; });
        // Closing drops the action as well, so the undo() that follows leaves the counter at 0.
        message.close();
        message.undo();
        QCOMPARE(firstUndone, 0);
    }

    void undoMessageClosesAfterItsTime()
    {
        UndoMessageModel message(50ms);
        bool undone = false;
        message.show("Note deleted", [&] { undone = true; });
        // Waiting for the state instead of sleeping for a fixed time keeps the test from depending
        // on how exactly the 50 ms timer fires.
        QVERIFY(spinUntil([&] { return !message.visible(); }));
        message.undo();
        QVERIFY(!undone);
    }

    // A message needs both a failed opening and a screen that still exists; in the last row the
    // failure is kept quiet because nothing is left to show it on.
    void externalUrl_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("opened") << true << true << QStringList();
        // The expected message spells out the address, so it has to change together with
        // VoiceAiLinks::privacyPolicy().
        QTest::newRow("failed") << false << true
                                << QStringList{"Could not open https://ketravo.com/privacy"};
        QTest::newRow("failed after the screen closed") << false << false << QStringList();
    }

    void externalUrl()
    {
        QFETCH(bool, opens);
        QFETCH(bool, mounted);
        QFETCH(QStringList, messages);
        QStringList shown;
        QList<QUrl> opened;
        const ExternalUrlContext context{[&] { return mounted; },
                                         [&](const QString& text) { shown << text; },
                                         [&](const QUrl& url) {
                                             // The request is recorded before the outcome is
                                             // returned. That lets the test check that the link is
                                             // tried exactly once in every row, including the one
                                             // whose screen is gone.
                                             opened << url;
                                             return opens;
                                         }};
        openExternalUrl(context, VoiceAiLinks::privacyPolicy());
        QCOMPARE(opened, QList<QUrl>{VoiceAiLinks::privacyPolicy()});
        QCOMPARE(shown, messages);
    }

    void consentDialog_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::newRow("use cloud AI") << true;
        QTest::newRow("on-device only") << false;
    }

    void consentDialog()
    {
        QFETCH(bool, cloud);
        auto keychain = std::make_shared<MemorySecureStore>();
        SecureCloudAiPreferenceStore store(keychain);
        int refreshed = 0;
        VoiceAiConsentDialogModel dialog({}, [&]() -> QCoro::Task<void> {
            ++refreshed;
            co_return;
        });
        bool closed = false;
        // The lambda is kept in a variable because a coroutine lambda finds its captures in the
        // closure object, not in its own frame. Calling a temporary would leave the suspended
        // coroutine with dangling references.
        const auto show = [&]() -> QCoro::Task<void> {
            co_await dialog.showDialog(store);
            closed = true;
        };
        // The task starts running at once and stops inside showDialog(), so the dialog is already
        // open when this line returns. The task is kept in `shown` while choose() below lets it go
        // on.
        auto shown = show();
        QVERIFY(dialog.isOpen());
        QVERIFY(!closed);

        awaitTask(dialog.choose(cloud));
        // `closed` is set when the waiting coroutine resumes, which may come after choose() has
        // finished, hence the polling.
        QVERIFY(spinUntil([&] { return closed; }));
        QVERIFY(!dialog.isOpen());
        // Both answers are stored, the refusal as false rather than as nothing, and for either one
        // the refresh callback runs exactly once.
        QCOMPARE(awaitTask(store.isAllowed()), std::optional<bool>(cloud));
        QCOMPARE(refreshed, 1);
    }
};

QTEST_GUILESS_MAIN(TestSharedPieces)
#include "test_shared_pieces.moc"
