#pragma once
// One prepared SQLite statement of the dev server's store: bind by position
// (from 1), step through rows, read columns (from 0). Finalised on destruction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ketravo::devserver {

class Statement
{
public:
    Statement(sqlite3* handle, std::string_view sql);
    ~Statement();

    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t number);
    Statement& bindNull(int index);

    // True while a row is available; throws DatabaseError on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;

private:
    [[noreturn]] void _fail() const;

    sqlite3* _handle;
    sqlite3_stmt* _statement = nullptr;
    std::string _sql;
};

} // namespace ketravo::devserver
