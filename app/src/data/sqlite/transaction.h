#pragma once
// A write transaction: BEGIN IMMEDIATE, then COMMIT, or ROLLBACK when left without
// commit(). IMMEDIATE takes the write lock at the start (waiting up to the busy
// timeout), so a transaction that reads and then writes cannot fail half-way because
// another connection wrote in between.

namespace ketravo::sqlite {

class Connection;

class Transaction
{
public:
    explicit Transaction(Connection& connection);
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& _connection;
    bool _open = true;
};

} // namespace ketravo::sqlite
