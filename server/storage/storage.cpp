#include "server/storage/storage.h"

#include "host/data/scopeguard.h"
#include "server/common/incident.h"
#include "server/common/serverlog.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace aph {

namespace {

QAtomicInt g_connectionCounter;

void Log(const QString& text)
{
    LogLine(TLogLevel::Error, text);
}

// The kind of a failure by SQLite's primary result code (extended codes
// keep it in the low byte).
TStorage::TFailure SqliteFailure(int code)
{
    using F = TStorage::TFailure;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return F::Busy;
    case SQLITE_FULL:
        return F::Full;
    case SQLITE_CONSTRAINT:
        return F::Constraint;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        return F::Lost;
    default:
        return F::Other;
    }
}

// The kind of a failure by PostgreSQL's SQLSTATE.
TStorage::TFailure PostgresFailure(const QString& state)
{
    using F = TStorage::TFailure;
    if (state == u"40001" || state == u"40P01" || state == u"55P03")
        return F::Busy;
    if (state == u"53100")
        return F::Full;
    if (state.startsWith(u"23"))
        return F::Constraint;
    if (state.startsWith(u"08") || state.startsWith(u"57P"))
        return F::Lost;
    return F::Other;
}

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

// The file as an SQLite URI that opens it read-write without ever creating
// it: "file://" and the absolute path, percent-encoded.
QString ExistingFileUri(const QString& path)
{
    const QByteArray encoded =
        QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), QByteArrayLiteral("/"));
    return u"file://"_s + QString::fromLatin1(encoded) + u"?mode=rw"_s;
}

// Rows gathered into multi-row INSERTs, one statement per batch.
class TBatchWriter final : public TStorage::TBulkWriter
{
public:
    TBatchWriter(TStorage& storage, QString table, QStringList columns)
        : m_storage(storage), m_table(std::move(table)), m_columns(std::move(columns))
    {}
    void Add(const QVariantList& row) override
    {
        m_values << row;
        if (++m_rows == kBatch)
            Flush();
    }
    void Flush() override
    {
        if (m_rows == 0)
            return;
        QStringList marks;
        for (int i = 0; i < m_columns.size(); ++i)
            marks << u"?"_s;
        const QString row = u'(' + marks.join(u',') + u')';
        QStringList rows;
        for (int i = 0; i < m_rows; ++i)
            rows << row;
        m_storage.Exec(u"INSERT INTO %1 (%2) VALUES "_s.arg(m_table, m_columns.join(u',')) +
                           rows.join(u','),
                       m_values);
        m_values.clear();
        m_rows = 0;
    }

private:
    static constexpr int kBatch = 500;
    TStorage& m_storage;
    QString m_table;
    QStringList m_columns;
    QVariantList m_values;
    int m_rows = 0;
};

// Straight to SQLite's own statement API: a million rows in seconds.
class TSqliteWriter final : public TStorage::TBulkWriter
{
public:
    TSqliteWriter(const TStorage& storage, sqlite3* db, const QString& table,
                  const QStringList& columns)
        : m_storage(storage), m_db(db)
    {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << u"?"_s;
        const QByteArray sql =
            u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u','), marks.join(u','))
                .toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            Raise();
    }
    ~TSqliteWriter() override { sqlite3_finalize(m_stmt); }
    void Add(const QVariantList& row) override
    {
        for (int i = 0; i < row.size(); ++i) {
            const QVariant& v = row[i];
            int rc = SQLITE_OK;
            if (v.isNull()) {
                rc = sqlite3_bind_null(m_stmt, i + 1);
            } else if (v.typeId() == QMetaType::Double) {
                rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
            } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
                rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
            } else {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, i + 1, text.constData(),
                                       static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK)
                Raise();
        }
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            Raise();
        sqlite3_reset(m_stmt);
    }
    void Flush() override {}

private:
    [[noreturn]] void Raise()
    {
        const int code = sqlite3_errcode(m_db);
        m_storage.Raise(
            SqliteFailure(code),
            u"gravar dados: %1 [%2]"_s.arg(QString::fromUtf8(sqlite3_errmsg(m_db))).arg(code));
    }
    const TStorage& m_storage;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class TSqliteStorage final : public TStorage
{
public:
    explicit TSqliteStorage(QSqlDatabase db) : TStorage(TDatabaseSpec::Kind::Sqlite, std::move(db))
    {
        ExecDirect(u"PRAGMA journal_mode=WAL"_s);
        ExecDirect(u"PRAGMA synchronous=FULL"_s);
        ExecDirect(u"PRAGMA foreign_keys=ON"_s);
        // Reads straight from the mapped file, and a page cache that holds
        // the indexes of a busy month.
        ExecDirect(u"PRAGMA mmap_size=1073741824"_s);
        ExecDirect(u"PRAGMA cache_size=-32768"_s);
    }

    QString JsonStrings() const override { return u"SELECT value FROM json_each(?)"_s; }
    QString JsonPairs() const override
    {
        return u"SELECT json_extract(value, '$[0]') AS A, json_extract(value, '$[1]') "
               "AS B FROM json_each(?)"_s;
    }
    QString ForUpdate(const QString&) const override { return QString(); }
    QString ForShare() const override { return QString(); }
    QString Unindexed(const QString& column) const override { return u'+' + column; }
    // Takes the write lock at once, so that two writers never both read
    // and then collide when upgrading.
    void BeginWrite() override { ExecDirect(u"BEGIN IMMEDIATE"_s); }
    // BEGIN IMMEDIATE already excludes every other writer.
    void LockGeneration() override {}
    void BeginBulkLoad() override { ExecDirect(u"PRAGMA synchronous=OFF"_s); }
    std::unique_ptr<TBulkWriter> BulkWriter(const QString& table,
                                            const QStringList& columns) override
    {
        sqlite3* handle = SqliteHandle(m_db);
        if (!handle)
            return TStorage::BulkWriter(table, columns);
        return std::make_unique<TSqliteWriter>(*this, handle, table, columns);
    }
    // SQLite keeps writing into a file unlinked under it, and every
    // acknowledgement would be lost with it; the check is one stat().
    void CheckFile() override
    {
        sqlite3* handle = SqliteHandle(m_db);
        int moved = 0;
        if (!handle ||
            sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
            !moved)
            return;
        const QString incident = NewIncidentId();
        LogIncident(incident, u"o arquivo %1 foi removido ou substituído; a conexão será "
                              "reaberta"_s.arg(m_db.databaseName()));
        m_broken = true;
        throw EStorageError(u"O arquivo do banco de dados foi removido ou substituído; nada foi "
                            "feito. Avise o administrador (ocorrência %1)."_s.arg(incident),
                            incident);
    }
    void EndBulkLoad() override
    {
        ExecDirect(u"PRAGMA synchronous=FULL"_s);
        ExecDirect(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
    }
    sqlite3_stmt* SqliteSelect(const QString& sql, const QVariantList& values) override;
    ~TSqliteStorage() override
    {
        // Before the driver closes the connection.
        for (sqlite3_stmt* statement : std::as_const(m_statements))
            sqlite3_finalize(statement);
    }

private:
    sqlite3_stmt* Statement(sqlite3* handle, const QString& sql);
    QHash<QString, sqlite3_stmt*> m_statements;
};

// Binds a value as the QtSql driver binds it, so that both paths compare
// alike.
int BindSqlite(sqlite3_stmt* statement, int index, const QVariant& v)
{
    if (v.isNull())
        return sqlite3_bind_null(statement, index);
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(statement, index, v.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, v.toLongLong());
    default: {
        const QByteArray text = v.toString().toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    }
    }
}

sqlite3_stmt* TSqliteStorage::Statement(sqlite3* handle, const QString& sql)
{
    if (sqlite3_stmt* statement = m_statements.value(sql))
        return statement;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()), &statement,
                           nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(handle);
        Raise(SqliteFailure(code), u"preparar \"%1\": %2 [%3]"_s.arg(sql.simplified().left(300))
                                       .arg(QString::fromUtf8(sqlite3_errmsg(handle)))
                                       .arg(code));
    }
    m_statements.insert(sql, statement);
    return statement;
}

sqlite3_stmt* TSqliteStorage::SqliteSelect(const QString& sql, const QVariantList& values)
{
    sqlite3* handle = SqliteHandle(m_db);
    if (!handle)
        return nullptr;
    sqlite3_stmt* statement = Statement(handle, sql);
    sqlite3_reset(statement);
    for (int i = 0; i < values.size(); ++i) {
        if (BindSqlite(statement, i + 1, values[i]) != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(handle);
            Raise(SqliteFailure(code), u"associar \"%1\": %2 [%3]"_s.arg(sql.simplified().left(300))
                                           .arg(QString::fromUtf8(sqlite3_errmsg(handle)))
                                           .arg(code));
        }
    }
    return statement;
}

class TPostgresStorage final : public TStorage
{
public:
    explicit TPostgresStorage(QSqlDatabase db)
        : TStorage(TDatabaseSpec::Kind::Postgres, std::move(db))
    {
        ExecDirect(u"SET client_min_messages TO WARNING"_s);
    }

    QString JsonStrings() const override
    {
        return u"SELECT json_array_elements_text(CAST(? AS json))"_s;
    }
    QString JsonPairs() const override
    {
        return u"SELECT X->>0 AS A, X->>1 AS B FROM json_array_elements(CAST(? AS "
               "json)) AS X"_s;
    }
    QString ForUpdate(const QString& table) const override { return u" FOR UPDATE OF "_s + table; }
    bool LocksRows() const override { return true; }
    QString ForShare() const override { return u" FOR SHARE"_s; }
    void BeginWrite() override { ExecDirect(u"BEGIN"_s); }
    // One lock for the whole database, held to the end of the transaction:
    // two servers generating at once take turns.
    void LockGeneration() override { Exec(u"SELECT pg_advisory_xact_lock(31500)"_s); }
    void BeginBulkLoad() override { ExecDirect(u"SET synchronous_commit TO OFF"_s); }
    void EndBulkLoad() override { ExecDirect(u"SET synchronous_commit TO ON"_s); }
};

} // namespace

TDatabaseSpec TDatabaseSpec::Parse(const QString& text)
{
    TDatabaseSpec spec;
    if (text.startsWith(u"sqlite:")) {
        spec.Backend = Kind::Sqlite;
        spec.Path = text.mid(7);
        if (spec.Path.isEmpty())
            throw Exception(u"Banco de dados inválido: falta o caminho do arquivo "
                            "SQLite em \"sqlite:CAMINHO\"."_s);
        return spec;
    }
    if (text.startsWith(u"postgresql://") || text.startsWith(u"postgres://")) {
        const QUrl url(text);
        if (!url.isValid() || url.path().size() < 2)
            throw Exception(u"Banco de dados inválido: use "
                            "postgresql://usuario:senha@maquina:porta/banco."_s);
        spec.Backend = Kind::Postgres;
        spec.Host = url.host().isEmpty() ? u"127.0.0.1"_s : url.host();
        spec.Port = url.port(5432);
        spec.User = url.userName();
        spec.Password = url.password();
        spec.DatabaseName = url.path().mid(1);
        return spec;
    }
    throw Exception(u"Banco de dados inválido: \"%1\". Use sqlite:CAMINHO ou uma URI "
                    "postgresql://."_s.arg(text));
}

TStorage::TStorage(TDatabaseSpec::Kind kind, QSqlDatabase db) : m_db(std::move(db)), m_kind(kind)
{
    m_connectionName = m_db.connectionName();
}

TStorage::~TStorage()
{
    m_prepared.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

namespace {

// Where and how the driver connects; a SQLite file must exist unless it is
// being created.
void Configure(QSqlDatabase& db, const TDatabaseSpec& spec, TStorage::TOpenMode mode)
{
    if (spec.Backend == TDatabaseSpec::Kind::Postgres) {
        db.setHostName(spec.Host);
        db.setPort(spec.Port);
        db.setUserName(spec.User);
        db.setPassword(spec.Password);
        db.setDatabaseName(spec.DatabaseName);
        db.setConnectOptions(u"connect_timeout=10"_s +
                             (spec.ApplicationName.isEmpty()
                                  ? QString()
                                  : u";application_name="_s + spec.ApplicationName));
        return;
    }
    const QString busy =
        u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(spec.BusyTimeoutMs > 0 ? spec.BusyTimeoutMs : 10000);
    if (mode == TStorage::TOpenMode::Create || spec.Path == u":memory:") {
        db.setDatabaseName(spec.Path);
        db.setConnectOptions(busy);
        return;
    }
    if (!QFileInfo(spec.Path).isFile())
        throw EStorageError(u"O arquivo do banco de dados \"%1\" não existe. Crie-o com: "
                            "aph-server init sqlite:%1"_s.arg(spec.Path));
    db.setDatabaseName(ExistingFileUri(spec.Path));
    db.setConnectOptions(busy + u";QSQLITE_OPEN_URI"_s);
}

} // namespace

std::unique_ptr<TStorage> TStorage::Open(const TDatabaseSpec& spec, TOpenMode mode)
{
    const QString name = u"aph-%1"_s.arg(g_connectionCounter.fetchAndAddRelaxed(1));
    const bool postgres = spec.Backend == TDatabaseSpec::Kind::Postgres;
    QSqlDatabase db = QSqlDatabase::addDatabase(postgres ? u"QPSQL"_s : u"QSQLITE"_s, name);
    // Until the connection is open, a failure leaves no connection behind.
    TScopeExit forget([&db, &name] {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    });
    Configure(db, spec, mode);
    if (!db.open()) {
        const QString detail = db.lastError().text();
        const QString incident = NewIncidentId();
        LogIncident(incident, u"abrir o banco de dados: %1"_s.arg(detail));
        throw EStorageError(u"Não foi possível abrir o banco de dados (ocorrência %1); informe "
                            "este código ao suporte."_s.arg(incident),
                            incident);
    }
    forget.Release();
    if (postgres) {
        auto storage = std::make_unique<TPostgresStorage>(db);
        if (spec.BusyTimeoutMs > 0)
            storage->ExecDirect(u"SET lock_timeout = %1"_s.arg(spec.BusyTimeoutMs));
        return storage;
    }
    return std::make_unique<TSqliteStorage>(db);
}

void TStorage::Fail(const QString& what, const QSqlError& error) const
{
    const QString code = error.nativeErrorCode();
    const QString detail = u"%1: %2 [%3]"_s.arg(what.left(300), error.text(), code);
    if (!m_db.isOpen())
        Raise(TFailure::Lost, detail);
    if (IsPostgres()) {
        // A connection that is gone stays gone: its owner opens a new one.
        Raise(error.type() == QSqlError::ConnectionError ? TFailure::Lost : PostgresFailure(code),
              detail);
    }
    // SQLite's driver reports most failures as connection errors; only the
    // result code tells them apart. A driver-side failure has no code.
    Raise(code.isEmpty() ? TFailure::Other : SqliteFailure(code.toInt()), detail);
}

void TStorage::Raise(TFailure failure, const QString& detail) const
{
    const QString incident = NewIncidentId();
    LogIncident(incident, detail);
    QString message;
    switch (failure) {
    case TFailure::Lost:
        m_broken = true;
        message = u"A conexão com o banco de dados foi perdida; tente novamente (ocorrência %1)."_s;
        break;
    case TFailure::Busy:
        message = u"O banco de dados está ocupado com outra operação; tente novamente "
                  "(ocorrência %1)."_s;
        break;
    case TFailure::Full:
        message = u"O disco do banco de dados está cheio; nada foi gravado. Avise o "
                  "administrador (ocorrência %1)."_s;
        break;
    case TFailure::Constraint:
        message = u"A operação foi recusada pelo banco de dados porque violaria a integridade "
                  "dos dados (ocorrência %1)."_s;
        break;
    case TFailure::Other:
        message = u"Falha no banco de dados (ocorrência %1); informe este código ao suporte."_s;
        break;
    }
    throw EStorageError(message.arg(incident), incident);
}

std::unique_ptr<TStorage::TBulkWriter> TStorage::BulkWriter(const QString& table,
                                                            const QStringList& columns)
{
    return std::make_unique<TBatchWriter>(*this, table, columns);
}

QSqlQuery& TStorage::Prepared(const QString& sql)
{
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end())
        return **it;
    auto query = std::make_shared<QSqlQuery>(m_db);
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        Fail(u"preparar \"%1\""_s.arg(sql.simplified()), query->lastError());
    m_prepared.insert(sql, query);
    return *query;
}

sqlite3_stmt* TStorage::SqliteSelect(const QString&, const QVariantList&)
{
    return nullptr;
}

bool TStorage::SqliteNext(sqlite3_stmt* statement, const QString& sql)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE)
        return false;
    sqlite3* handle = sqlite3_db_handle(statement);
    Raise(SqliteFailure(rc), u"executar \"%1\": %2 [%3]"_s.arg(sql.simplified().left(300))
                                 .arg(QString::fromUtf8(sqlite3_errmsg(handle)))
                                 .arg(rc));
}

QSqlQuery& TStorage::Select(const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = Prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        Fail(u"executar \"%1\""_s.arg(sql.simplified()), error);
    }
    return query;
}

int TStorage::Exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = Select(sql, values);
    const int rows = query.numRowsAffected();
    query.finish();
    return rows;
}

void TStorage::ExecDirect(const QString& sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        Fail(u"executar \"%1\""_s.arg(sql.simplified()), query.lastError());
}

void TStorage::BeginRead()
{
    ExecDirect(u"BEGIN"_s);
}

void TStorage::Commit()
{
    CheckFile();
    ExecDirect(u"COMMIT"_s);
}

void TStorage::Rollback() noexcept
{
    QSqlQuery query(m_db);
    if (!query.exec(u"ROLLBACK"_s))
        Log(u"ROLLBACK falhou: %1"_s.arg(query.lastError().text()));
}

TTransaction::TTransaction(TStorage& storage, Mode mode) : m_storage(storage)
{
    if (mode == Mode::Write)
        m_storage.BeginWrite();
    else
        m_storage.BeginRead();
}

TTransaction::~TTransaction()
{
    if (m_open)
        m_storage.Rollback();
}

void TTransaction::Commit()
{
    m_storage.Commit();
    m_open = false;
}

} // namespace aph
