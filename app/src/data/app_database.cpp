#include "data/app_database.h"

#include "data/database_error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>
#include <sqlite3.h>

namespace ketravo {

namespace {

constexpr std::chrono::milliseconds busyTimeout{3000};

// SQLite reads this global without locking, so it is set once per process, before the
// first connection opens.
void useTemporaryDirectory(const QString& directory)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        sqlite3_temp_directory = sqlite3_mprintf("%s", directory.toUtf8().constData());
    });
}

std::unique_ptr<sqlite::Connection> openDatabaseFile(const QString& filePath,
                                                     const QString& temporaryDirectory)
{
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(directory)) {
        throw DatabaseError(QStringLiteral("cannot create the directory %1").arg(directory));
    }
    useTemporaryDirectory(temporaryDirectory);
    auto connection = sqlite::Connection::open(filePath);
    // Switching a new file to WAL needs the other connection's lock, so the wait must
    // already hold for the first pragma, not only from the second one on.
    connection->setBusyTimeout(busyTimeout);
    // WAL is a lasting mark in the file, so a file this build cannot use is refused first.
    refuseNewerFile(*connection);
    connection->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    connection->execute(QStringLiteral("PRAGMA busy_timeout=3000"));
    connection->execute(QStringLiteral("PRAGMA cache_size=-16384"));
    connection->execute(QStringLiteral("PRAGMA temp_store=MEMORY"));
    migrate(*connection);
    createIndexes(*connection);
    return connection;
}

} // namespace

QString AppDatabase::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("ketravo.sqlite"));
}

AppDatabase::AppDatabase(QString filePath, QObject* parent)
    : QObject(parent)
    , _filePath(std::move(filePath))
{
    const QString temporaryDirectory =
        QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    _thread = std::make_unique<detail::DatabaseThread>(
        [filePath = _filePath, temporaryDirectory] {
            return openDatabaseFile(filePath, temporaryDirectory);
        },
        [this](CommittedWrite write) {
            QMetaObject::invokeMethod(
                this,
                [this, write = std::move(write)] {
                    emit writeCommitted(write);
                    emit tablesChanged(write.tables);
                },
                Qt::QueuedConnection);
        });
}

AppDatabase::~AppDatabase() = default;

QCoro::Task<void> AppDatabase::clearAllUserData()
{
    return transaction([](DatabaseSession& session) {
        session.deleteAll<SyncJobsTable>();
        session.deleteAll<NotesTable>();
        session.deleteAll<TasksTable>();
        session.deleteAll<NotebooksTable>();
        session.deleteAll<TaskListsTable>();
    });
}

} // namespace ketravo
