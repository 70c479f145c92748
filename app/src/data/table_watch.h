#pragma once
// A value stream over a query: runs the query at once, and again after every committed
// write through the database's connection to one of the watched tables. Reloads do not
// pile up: while one runs, any number of further changes cause exactly one more.
//
//     auto* notes = new TableWatch<std::vector<Note>>(db, TableId::notes,
//         [query](DatabaseSession& session) { return session.select(query); }, viewModel);
//
// The query runs on the database thread: it must use only what it captured by value.
// A failing query is logged and leaves the stream's last value as it was.

#include "core/change_stream.h"
#include "data/app_database.h"
#include "data/data_log.h"

#include <QDebug>
#include <QPointer>
#include <functional>

namespace ketravo {

template <typename T> class TableWatch : public ChangeStream<T>
{
public:
    using Load = std::function<T(DatabaseSession&)>;

    TableWatch(AppDatabase& database, TableSet tables, Load load, QObject* parent = nullptr)
        : ChangeStream<T>(Replay::latest, parent)
        , _database(&database)
        , _tables(tables)
        , _load(std::move(load))
    {
        QObject::connect(&database, &AppDatabase::tablesChanged, this, [this](TableSet changed) {
            if (changed & _tables) {
                _reload();
            }
        });
        _reload();
    }

private:
    void _reload()
    {
        if (_loading) {
            _stale = true;
            return;
        }
        _loading = true;
        _loadUntilFresh();
    }

    QCoro::Task<void> _loadUntilFresh()
    {
        const QPointer<TableWatch> self(this);
        do {
            _stale = false;
            std::optional<T> value;
            try {
                value.emplace(co_await _database->run(_load));
            } catch (const std::exception& error) {
                qCWarning(appDatabaseLog).noquote()
                    << "[AppDatabase] watch query failed:" << error.what();
            }
            if (!self) {
                co_return;
            }
            if (value) {
                this->publish(std::move(*value));
            }
        } while (self && _stale && _database);
        if (self) {
            _loading = false;
        }
    }

    QPointer<AppDatabase> _database;
    TableSet _tables;
    Load _load;
    bool _loading = false;
    bool _stale = false;
};

} // namespace ketravo
