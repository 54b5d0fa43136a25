#include "storage.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <sqlite3.h>

namespace aph {

namespace {

QAtomicInt g_connectionCounter;

void Log(const QString& text)
{
    std::fprintf(stderr, "aph-server: %s\n", text.toUtf8().constData());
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
            marks << QStringLiteral("?");
        const QString row = u'(' + marks.join(u',') + u')';
        QStringList rows;
        for (int i = 0; i < m_rows; ++i)
            rows << row;
        m_storage.Exec(
            QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_table, m_columns.join(u',')) +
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
    TSqliteWriter(sqlite3* db, const QString& table, const QStringList& columns) : m_db(db)
    {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, columns.join(u','), marks.join(u','))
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
        throw EStorageError(QStringLiteral("Falha ao gravar dados: %1")
                                .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class TSqliteStorage final : public TStorage
{
public:
    explicit TSqliteStorage(QSqlDatabase db) : TStorage(TDatabaseSpec::Kind::Sqlite, std::move(db))
    {
        ExecDirect(QStringLiteral("PRAGMA journal_mode=WAL"));
        ExecDirect(QStringLiteral("PRAGMA synchronous=FULL"));
        ExecDirect(QStringLiteral("PRAGMA foreign_keys=ON"));
        // Reads straight from the mapped file, and a page cache that holds
        // the indexes of a busy month.
        ExecDirect(QStringLiteral("PRAGMA mmap_size=1073741824"));
        ExecDirect(QStringLiteral("PRAGMA cache_size=-32768"));
    }

    QString JsonStrings() const override
    {
        return QStringLiteral("SELECT value FROM json_each(?)");
    }
    QString JsonPairs() const override
    {
        return QStringLiteral(
            "SELECT json_extract(value, '$[0]') AS A, json_extract(value, '$[1]') "
            "AS B FROM json_each(?)");
    }
    QString ForUpdate(const QString&) const override { return QString(); }
    QString ForShare() const override { return QString(); }
    // Takes the write lock at once, so that two writers never both read
    // and then collide when upgrading.
    void BeginWrite() override { ExecDirect(QStringLiteral("BEGIN IMMEDIATE")); }
    // BEGIN IMMEDIATE already excludes every other writer.
    void LockGeneration() override {}
    void BeginBulkLoad() override { ExecDirect(QStringLiteral("PRAGMA synchronous=OFF")); }
    std::unique_ptr<TBulkWriter> BulkWriter(const QString& table,
                                            const QStringList& columns) override
    {
        const QVariant handle = m_db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0 ||
            !*static_cast<sqlite3* const*>(handle.data()))
            return TStorage::BulkWriter(table, columns);
        return std::make_unique<TSqliteWriter>(*static_cast<sqlite3* const*>(handle.data()), table,
                                               columns);
    }
    void EndBulkLoad() override
    {
        ExecDirect(QStringLiteral("PRAGMA synchronous=FULL"));
        ExecDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

class TPostgresStorage final : public TStorage
{
public:
    explicit TPostgresStorage(QSqlDatabase db)
        : TStorage(TDatabaseSpec::Kind::Postgres, std::move(db))
    {
        ExecDirect(QStringLiteral("SET client_min_messages TO WARNING"));
    }

    QString JsonStrings() const override
    {
        return QStringLiteral("SELECT json_array_elements_text(CAST(? AS json))");
    }
    QString JsonPairs() const override
    {
        return QStringLiteral("SELECT X->>0 AS A, X->>1 AS B FROM json_array_elements(CAST(? AS "
                              "json)) AS X");
    }
    QString ForUpdate(const QString& table) const override
    {
        return QStringLiteral(" FOR UPDATE OF ") + table;
    }
    QString ForShare() const override { return QStringLiteral(" FOR SHARE"); }
    void BeginWrite() override { ExecDirect(QStringLiteral("BEGIN")); }
    // One lock for the whole database, held to the end of the transaction:
    // two servers generating at once take turns.
    void LockGeneration() override { Exec(QStringLiteral("SELECT pg_advisory_xact_lock(31500)")); }
    void BeginBulkLoad() override { ExecDirect(QStringLiteral("SET synchronous_commit TO OFF")); }
    void EndBulkLoad() override { ExecDirect(QStringLiteral("SET synchronous_commit TO ON")); }
};

bool IsBusy(const QSqlError& error, bool postgres)
{
    const QString code = error.nativeErrorCode();
    if (postgres)
        return code == u"40001" || code == u"40P01" || code == u"55P03";
    const int primary = code.toInt() % 256; // extended result codes keep it in the low byte
    return primary == 5 || primary == 6;
}

bool IsConstraint(const QSqlError& error, bool postgres)
{
    const QString code = error.nativeErrorCode();
    if (postgres)
        return code.startsWith(u"23");
    return code.toInt() % 256 == 19;
}

} // namespace

TDatabaseSpec TDatabaseSpec::Parse(const QString& text)
{
    TDatabaseSpec spec;
    if (text.startsWith(u"sqlite:")) {
        spec.Backend = Kind::Sqlite;
        spec.Path = text.mid(7);
        if (spec.Path.isEmpty())
            throw Exception(QStringLiteral("Banco de dados inválido: falta o caminho do arquivo "
                                           "SQLite em \"sqlite:CAMINHO\"."));
        return spec;
    }
    if (text.startsWith(u"postgresql://") || text.startsWith(u"postgres://")) {
        const QUrl url(text);
        if (!url.isValid() || url.path().size() < 2)
            throw Exception(QStringLiteral("Banco de dados inválido: use "
                                           "postgresql://usuario:senha@maquina:porta/banco."));
        spec.Backend = Kind::Postgres;
        spec.Host = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
        spec.Port = url.port(5432);
        spec.User = url.userName();
        spec.Password = url.password();
        spec.DatabaseName = url.path().mid(1);
        return spec;
    }
    throw Exception(QStringLiteral("Banco de dados inválido: \"%1\". Use sqlite:CAMINHO ou uma URI "
                                   "postgresql://.")
                        .arg(text));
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

std::unique_ptr<TStorage> TStorage::Open(const TDatabaseSpec& spec)
{
    const QString name = QStringLiteral("aph-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    const bool postgres = spec.Backend == TDatabaseSpec::Kind::Postgres;
    QSqlDatabase db = QSqlDatabase::addDatabase(
        postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (postgres) {
        db.setHostName(spec.Host);
        db.setPort(spec.Port);
        db.setUserName(spec.User);
        db.setPassword(spec.Password);
        db.setDatabaseName(spec.DatabaseName);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        db.setDatabaseName(spec.Path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.open()) {
        const QString detail = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw EStorageError(
            QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(detail));
    }
    if (postgres)
        return std::make_unique<TPostgresStorage>(db);
    return std::make_unique<TSqliteStorage>(db);
}

void TStorage::Fail(const QString& what, const QSqlError& error) const
{
    Log(QStringLiteral("%1: %2 [%3]").arg(what.left(300), error.text(), error.nativeErrorCode()));
    // A connection that is gone stays gone: its owner opens a new one.
    if (error.type() == QSqlError::ConnectionError || !m_db.isOpen() ||
        (IsPostgres() && error.nativeErrorCode().startsWith(u"08")) ||
        (IsPostgres() && error.nativeErrorCode().startsWith(u"57P")))
        m_broken = true;
    if (m_broken)
        throw EStorageError(QStringLiteral("A conexão com o banco de dados foi perdida; tente "
                                           "novamente."));
    if (IsBusy(error, IsPostgres()))
        throw EStorageError(
            QStringLiteral("O banco de dados está ocupado com outra operação; tente novamente."));
    if (IsConstraint(error, IsPostgres()))
        throw EStorageError(QStringLiteral("A operação foi recusada pelo banco de dados porque "
                                           "violaria a integridade dos dados."));
    throw EStorageError(QStringLiteral("Falha no banco de dados: %1").arg(error.databaseText()));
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
        Fail(QStringLiteral("preparar \"%1\"").arg(sql.simplified()), query->lastError());
    m_prepared.insert(sql, query);
    return *query;
}

QSqlQuery& TStorage::Select(const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = Prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        Fail(QStringLiteral("executar \"%1\"").arg(sql.simplified()), error);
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
        Fail(QStringLiteral("executar \"%1\"").arg(sql.simplified()), query.lastError());
}

void TStorage::BeginRead()
{
    ExecDirect(QStringLiteral("BEGIN"));
}

void TStorage::Commit()
{
    ExecDirect(QStringLiteral("COMMIT"));
}

void TStorage::Rollback() noexcept
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("ROLLBACK")))
        Log(QStringLiteral("ROLLBACK falhou: %1").arg(query.lastError().text()));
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
