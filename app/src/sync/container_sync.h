#pragma once
// The local-first life of the named containers that items are filed in (notebooks, task
// lists), shared by their owners. `Table` is a containers table: id, remoteUid, name,
// color, createdAt and a pendingPush/synced syncState.
//   create   a pendingPush row under a new id, its push job recorded, the row read back
//   rename   a container already on the server is renamed there first (that failure
//            reaches the caller and the local name stays), then locally
//   push     creates the container on the server unless it has a server uid already,
//            and keeps the server's uid, name and colour (synced)
//   pull     the server's list adopted in one transaction, matched by server uid: a known
//            container takes the server's name and colour, a new one is stored under its
//            server uid; local containers the server does not list stay
//   resync   every pendingPush container gets its push job again
// The owner makes the server calls and records the jobs; each operation takes them as
// callables, whose tasks are named before they are awaited (core/named_task.h). A coroutine still
// waiting when the owner is destroyed ends with an error at its next step, naming the owner.

#include "core/change_stream.h"
#include "core/lifetime.h"
#include "data/app_database.h"
#include "data/table_watch.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ketravo {

template <typename Table> class ContainerSync
{
public:
    using Row = typename Table::Record;
    using Companion = typename Table::Companion;
    using SyncState = decltype(Row::syncState);
    using Clock = std::function<QDateTime()>;
    // Records the push job of one container, by its local id.
    using RecordPush = std::function<QCoro::Task<void>(QString id)>;

    // `owner` names the owner in the error of a coroutine outliving it, and `noun` the
    // container in the error of a create whose row cannot be read back; both literals.
    ContainerSync(AppDatabase& database, Clock now, const char* owner, const char* noun)
        : _db(database)
        , _now(std::move(now))
        , _noun(noun)
        , _lifetime(owner)
    {}

    ContainerSync(const ContainerSync&) = delete;
    ContainerSync& operator=(const ContainerSync&) = delete;

    QCoro::Task<Row> create(QString name, RecordPush recordPush)
    {
        const Lifetime::Watch alive = _lifetime.watch();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Companion values = Companion::insert(id, name, SyncState::pendingPush);
        values.color = std::optional<QString>();
        values.createdAt = _now();
        co_await _db.insert(values);
        alive.check();
        QCoro::Task<void> recording = recordPush(id);
        co_await std::move(recording);
        alive.check();
        std::optional<Row> row = co_await byId(id);
        if (!row) {
            throw std::runtime_error(std::string("the new ") + _noun + " " + id.toStdString() +
                                     " was not stored");
        }
        co_return std::move(*row);
    }

    // `renameOnServer(remoteUid, name)` returns a task of any result.
    template <typename RenameOnServer>
    QCoro::Task<void> rename(QString id, QString name, RenameOnServer renameOnServer)
    {
        const Lifetime::Watch alive = _lifetime.watch();
        const std::optional<Row> row = co_await byId(id);
        alive.check();
        if (!row) {
            co_return;
        }
        if (hasServerUid(*row)) {
            const QString remoteUid = *row->remoteUid;
            auto renaming = renameOnServer(remoteUid, name);
            co_await std::move(renaming);
            alive.check();
        }
        Companion values;
        values.name = name;
        QCoro::Task<qint64> renaming = _db.update(Table::id == id, values);
        co_await std::move(renaming);
    }

    // `createOnServer(color, name)` returns a task of the server's record (uid, name, color).
    template <typename CreateOnServer>
    QCoro::Task<void> push(QString id, CreateOnServer createOnServer)
    {
        const Lifetime::Watch alive = _lifetime.watch();
        const std::optional<Row> row = co_await byId(id);
        alive.check();
        if (!row || hasServerUid(*row)) {
            co_return;
        }
        const std::optional<QString> color = row->color;
        const QString name = row->name;
        auto creating = createOnServer(color, name);
        const auto answer = co_await std::move(creating);
        alive.check();
        Companion values;
        values.remoteUid = std::optional(answer.uid);
        values.name = answer.name;
        values.color = colorOf(answer.color);
        values.syncState = SyncState::synced;
        QCoro::Task<qint64> storing = _db.update(Table::id == id, values);
        co_await std::move(storing);
    }

    // `listOnServer()` returns a task of a range of the server's records.
    template <typename ListOnServer> QCoro::Task<void> pull(ListOnServer listOnServer)
    {
        const Lifetime::Watch alive = _lifetime.watch();
        auto listing = listOnServer();
        const auto listed = co_await std::move(listing);
        alive.check();
        const QDateTime now = _now();
        QCoro::Task<void> adopting = _db.transaction([listed, now](DatabaseSession& session) {
            QHash<QString, QString> idByRemoteUid;
            for (const Row& row : session.select(Query<Table>())) {
                if (hasServerUid(row)) {
                    idByRemoteUid.insert(*row.remoteUid, row.id);
                }
            }
            for (const auto& container : listed) {
                const std::optional<QString> color = colorOf(container.color);
                if (const auto known = idByRemoteUid.constFind(container.uid);
                    known != idByRemoteUid.constEnd()) {
                    Companion values;
                    values.name = container.name;
                    values.color = color;
                    values.syncState = SyncState::synced;
                    session.update(Table::id == *known, values);
                    continue;
                }
                Companion values =
                    Companion::insert(container.uid, container.name, SyncState::synced);
                values.remoteUid = std::optional(container.uid);
                values.color = color;
                values.createdAt = now;
                session.upsert(values);
                idByRemoteUid.insert(container.uid, container.uid);
            }
        });
        co_await std::move(adopting);
    }

    QCoro::Task<void> resync(RecordPush recordPush)
    {
        const Lifetime::Watch alive = _lifetime.watch();
        QCoro::Task<std::vector<Row>> reading =
            _db.select(Query<Table>().where(Table::syncState == SyncState::pendingPush));
        const std::vector<Row> rows = co_await std::move(reading);
        for (const Row& row : rows) {
            alive.check();
            QCoro::Task<void> recording = recordPush(row.id);
            co_await std::move(recording);
        }
    }

    QCoro::Task<std::optional<Row>> byId(QString id)
    {
        return _db.selectOne(Query<Table>().where(Table::id == id));
    }

    // By name.
    std::unique_ptr<ChangeStream<std::vector<Row>>> watchByName()
    {
        const Query<Table> query = Query<Table>().orderBy(Table::name);
        return std::make_unique<TableWatch<std::vector<Row>>>(
            _db, Table::tableId,
            [query](DatabaseSession& session) { return session.select(query); });
    }

private:
    static bool hasServerUid(const Row& row) { return row.remoteUid && !row.remoteUid->isEmpty(); }

    static std::optional<QString> colorOf(const QString& color)
    {
        return color.isEmpty() ? std::nullopt : std::optional(color);
    }

    AppDatabase& _db;
    Clock _now;
    const char* _noun;
    Lifetime _lifetime;
};

} // namespace ketravo
