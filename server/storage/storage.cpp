#include "server/storage/storage.h"

#include "host/data/scopeguard.h"
#include "server/common/incident.h"
#include "server/common/serverlog.h"
#include "server/storage/engines.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace aph {

namespace {

QAtomicInt g_connectionCounter;

void Log(const QString& text)
{
    LogLine(TLogLevel::Error, text);
}

// The file as an SQLite URI that opens it read-write without ever creating
// it: "file://" and the absolute path, percent-encoded.
QString ExistingFileUri(const QString& path, bool readOnly)
{
    const QByteArray encoded =
        QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), QByteArrayLiteral("/"));
    return u"file://"_s + QString::fromLatin1(encoded) + (readOnly ? u"?mode=ro"_s : u"?mode=rw"_s);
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
    db.setDatabaseName(ExistingFileUri(spec.Path, mode == TStorage::TOpenMode::ReadOnly));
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
        std::unique_ptr<TStorage> storage = NewPostgresStorage(db);
        if (spec.BusyTimeoutMs > 0)
            storage->ExecDirect(u"SET lock_timeout = %1"_s.arg(spec.BusyTimeoutMs));
        if (mode == TOpenMode::ReadOnly)
            storage->ExecDirect(u"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"_s);
        return storage;
    }
    return NewSqliteStorage(db, mode == TOpenMode::ReadOnly);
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

std::unique_ptr<TRowSource> TStorage::Rows(const TQueryText& query)
{
    return QtSqlRows(*this, query);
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
    if (mode == Mode::Snapshot && m_storage.IsPostgres())
        m_storage.ExecDirect(u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"_s);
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
