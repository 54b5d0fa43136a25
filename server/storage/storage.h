#pragma once

#include "host/data/exceptions.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace aph {

class TRowSource;
struct TQueryText;

// A failure of the database itself (connection lost, busy past the
// timeout, a constraint the data broke). The message is for the user and
// never carries the database's own text: that goes to the server's log
// under the incident id the message quotes.
class EStorageError : public Exception
{
public:
    explicit EStorageError(QString message, QString incident = QString())
        : Exception(std::move(message)), m_incident(std::move(incident))
    {}
    // The id of the log line with the detail; empty when none was logged.
    const QString& Incident() const { return m_incident; }

private:
    QString m_incident;
};

// Where the business data lives, as given on the command line:
// "sqlite:PATH" or a PostgreSQL connection URI
// ("postgresql://user:password@host:port/dbname").
struct TDatabaseSpec
{
    enum class Kind
    {
        Sqlite,
        Postgres
    };
    Kind Backend = Kind::Sqlite;
    QString Path; // SQLite file
    QString Host, User, Password, DatabaseName;
    int Port = 5432;
    // How long a statement waits for a lock another connection holds; 0
    // keeps the engine's default here (10 s on SQLite, none on PostgreSQL).
    int BusyTimeoutMs = 0;
    // PostgreSQL: the name the connections show in pg_stat_activity.
    QString ApplicationName;

    static TDatabaseSpec Parse(const QString& text); // throws Exception
};

// One connection to the business database. One class per database engine;
// the business code writes its SQL once, asking the storage for the few
// fragments that differ between engines. A storage belongs to the thread
// that opened it.
class TStorage
{
public:
    virtual ~TStorage();
    TStorage(const TStorage&) = delete;
    TStorage& operator=(const TStorage&) = delete;

    // Serving opens a database that exists; only init creates one; check
    // only reads, and its connection cannot write.
    enum class TOpenMode
    {
        Existing,
        Create,
        ReadOnly
    };
    static std::unique_ptr<TStorage> Open(const TDatabaseSpec& spec,
                                          TOpenMode mode = TOpenMode::Existing);

    bool IsPostgres() const { return m_kind == TDatabaseSpec::Kind::Postgres; }

    // Runs a query with the values bound in order and returns it positioned
    // before its first row. Queries of the same text are prepared once per
    // connection and reused; call Done when the rows have been read, so that
    // no read stays open.
    QSqlQuery& Select(const QString& sql, const QVariantList& values = {});
    static void Done(QSqlQuery& query) { query.finish(); }
    // The rows of a read, straight from the engine where it can (see
    // TRowSource); the query must be one that can match something.
    virtual std::unique_ptr<TRowSource> Rows(const TQueryText& query);
    // Runs a statement with the values bound in order; returns the rows it
    // changed.
    int Exec(const QString& sql, const QVariantList& values = {});
    // Runs a statement without parameters and without preparing it.
    void ExecDirect(const QString& sql);

    // SQL fragments that differ between engines.
    // A subquery yielding the strings of a JSON array bound as one parameter.
    virtual QString JsonStrings() const = 0;
    // A subquery yielding the pairs (as columns A, B) of a JSON array of
    // two-string arrays bound as one parameter.
    virtual QString JsonPairs() const = 0;
    // Appended to a SELECT that reads rows about to be changed.
    virtual QString ForUpdate(const QString& table) const = 0;
    virtual QString ForShare() const = 0;
    // A column as the planner may not use an index on it. SQLite answers
    // "NRSEQUCHT IS NULL" through the CHT index, which walks every CSA
    // without a CHT in the table, when the date or the employee narrow the
    // rows far better.
    virtual QString Unindexed(const QString& column) const { return column; }
    // Appended to a table's alias in FROM: read it through this index.
    // SQLite, without statistics on a partial index that holds few rows or
    // none, would rather walk a whole period through the day index.
    virtual QString ThroughIndex(const QString& index) const
    {
        Q_UNUSED(index);
        return QString();
    }
    // Whether writers lock rows one by one (PostgreSQL), so that two writes
    // locking the same CSAs must take them in one order or deadlock; SQLite's
    // write transaction holds the whole file.
    virtual bool LocksRows() const { return false; }

    // Transactions: use TTransaction rather than these.
    virtual void BeginWrite() = 0;
    void BeginRead();
    void Commit();
    void Rollback() noexcept;
    // Refuses (and marks the connection lost) when the database file this
    // connection has open was removed or replaced since it was opened, so
    // that nothing is acknowledged into a file nobody will read again.
    virtual void CheckFile() {}
    // Serialises CHT generation among every server on the database.
    virtual void LockGeneration() = 0;
    // Serialises the loads of the firm's data into the database (imports,
    // copies): a second one waits for the first's transaction to end. On
    // SQLite the write transaction already holds the whole file.
    virtual void LockDataLoad() {}

    // The application names beginning with prefix of the connections on
    // the database now (see TDatabaseSpec::ApplicationName), each once,
    // sorted; none on SQLite, whose file keeps no list of its users.
    virtual QStringList ConnectedApplications(const QString& prefix)
    {
        Q_UNUSED(prefix);
        return {};
    }

    // Bulk loading (init): speed over durability until the load ends.
    virtual void BeginBulkLoad() {}
    virtual void EndBulkLoad() {}
    // Inserts many rows into one table; call Flush at the end.
    class TBulkWriter
    {
    public:
        virtual ~TBulkWriter() = default;
        virtual void Add(const QVariantList& row) = 0;
        virtual void Flush() = 0;
    };
    virtual std::unique_ptr<TBulkWriter> BulkWriter(const QString& table,
                                                    const QStringList& columns);

    // Logs the detail under a new incident id and throws the message for
    // the failure's kind; a lost connection marks this storage broken.
    enum class TFailure
    {
        Busy,
        Full,
        Constraint,
        Lost,
        Other
    };
    [[noreturn]] void Raise(TFailure failure, const QString& detail) const;

    QSqlDatabase& Database() { return m_db; }
    // True once a statement failed because the connection itself is lost.
    bool IsBroken() const { return m_broken; }

protected:
    TStorage(TDatabaseSpec::Kind kind, QSqlDatabase db);
    [[noreturn]] void Fail(const QString& what, const QSqlError& error) const;

    QSqlDatabase m_db;
    mutable bool m_broken = false;

private:
    TDatabaseSpec::Kind m_kind;
    QString m_connectionName;
    QSqlQuery& Prepared(const QString& sql);
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
};

// Rolls back unless committed.
class TTransaction
{
public:
    enum class Mode
    {
        Read,
        Write,
        // A read of several statements that must all see one state of the
        // database (an export, a check): on PostgreSQL, where a plain
        // transaction gives each statement a snapshot of its own,
        // repeatable read and read only.
        Snapshot
    };
    TTransaction(TStorage& storage, Mode mode);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TStorage& m_storage;
    bool m_open = true;
};

} // namespace aph
