// The notes list's group-by-date choice: its keychain entry and the settings object.

#include "await_task.h"
#include "log_capture.h"
#include "memory_secure_store.h"
#include "notes/notes_display_settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// The tests seed and inspect the fake keychain under this name. It has to equal the name the store
// itself uses, because otherwise a seeded value would never be read.
const QString key = QStringLiteral("ketravo.notes.group_by_date");

// The test and the store share one keychain, so a test can seed, lock or count reads behind the
// store's back. The keychain is declared first because the store's initializer uses it.
struct Fixture
{
    std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
    std::shared_ptr<SecureNotesDisplayPreferenceStore> store =
        std::make_shared<SecureNotesDisplayPreferenceStore>(keychain);
};

} // namespace

class TestNotesDisplaySettings : public QObject
{
    Q_OBJECT

private slots:
    void storedValue_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<std::optional<bool>>("read");
        QTest::newRow("nothing stored")
            << std::optional<QString>() << false << std::optional<bool>();
        QTest::newRow("true") << std::optional<QString>("true") << false
                              << std::optional<bool>(true);
        QTest::newRow("false") << std::optional<QString>("false") << false
                               << std::optional<bool>(false);
        // The match is case-sensitive, so "TRUE" reads as a stored false and not as nothing
        // stored.
        QTest::newRow("other text")
            << std::optional<QString>("TRUE") << false << std::optional<bool>(false);
        // A refused read gives the same empty answer as a missing entry. The log line is what
        // tells the two apart.
        QTest::newRow("locked keychain")
            << std::optional<QString>("true") << true << std::optional<bool>();
    }

    void storedValue()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, locked);
        QFETCH(std::optional<bool>, read);
        Fixture fixture;
        if (stored) {
            fixture.keychain->put(key, *stored);
        }
        fixture.keychain->setLocked(locked);
        const LogCapture log;
        QCOMPARE(awaitTask(fixture.store->groupByDate()), read);
        QCOMPARE(log.contains(QStringLiteral("[NotesDisplayPref] read failed: ")), locked);

        NotesDisplaySettings settings(fixture.store);
        // The constructor starts a read of its own, which finishes later, hence the retrying
        // compare. With the awaited read above that makes 2, while refused reads are not counted
        // and leave 0.
        QTRY_COMPARE(fixture.keychain->reads(), locked ? 0 : 2);
        QCOMPARE(settings.groupByDate(), read.value_or(false));
    }

    void refreshAnnouncesOnlyChanges()
    {
        Fixture fixture;
        NotesDisplaySettings settings(fixture.store);
        QSignalSpy changed(&settings, &NotesDisplaySettings::groupByDateChanged);
        // The keychain is still empty, so the value stays at its default of false and there is
        // nothing to announce.
        awaitTask(settings.refresh());
        QCOMPARE(changed.count(), 0);

        fixture.keychain->put(key, QStringLiteral("true"));
        awaitTask(settings.refresh());
        // This second refresh reads the same "true" again and must not raise the count to 2.
        awaitTask(settings.refresh());
        QCOMPARE(changed.count(), 1);
        QVERIFY(settings.groupByDate());
    }

    void setStoresAndAnnounces_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("keychain open") << false;
        QTest::newRow("write refused") << true;
    }

    void setStoresAndAnnounces()
    {
        QFETCH(bool, locked);
        Fixture fixture;
        NotesDisplaySettings settings(fixture.store);
        QSignalSpy changed(&settings, &NotesDisplaySettings::groupByDateChanged);
        fixture.keychain->setLocked(locked);
        const LogCapture log;
        awaitTask(settings.setGroupByDate(true));

        // The choice holds in memory and is announced even when the keychain refuses the write.
        // Only the stored entry and the log differ between the two cases.
        QVERIFY(settings.groupByDate());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), true);
        QCOMPARE(fixture.keychain->entry(key),
                 locked ? std::optional<QString>() : std::optional<QString>("true"));
        QCOMPARE(log.contains(QStringLiteral("[NotesDisplayPref] write failed: ")), locked);

        fixture.keychain->setLocked(false);
        // Turning the choice off stores the text "false" and does not remove the entry.
        awaitTask(settings.setGroupByDate(false));
        QCOMPARE(fixture.keychain->entry(key), std::optional<QString>("false"));
        QVERIFY(!settings.groupByDate());
    }
};

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

QTEST_GUILESS_MAIN(TestNotesDisplaySettings)
#include "test_notes_display_settings.moc"
