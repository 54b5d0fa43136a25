#pragma once

#include "host/data/dataset.h"

#include <QSqlDatabase>
#include <QStringList>

#include <memory>

namespace aph {

enum class TSqlDialect
{
    SQLite,
    PostgreSQL
};

class TNetConnection;

// The host's shared database connection, through which screens read short
// lookup lists. Either a database this PC opens itself (two-tier), or, the
// default, the host's application server: each lookup is one call there,
// on a connection of its own to the servers the host uses (same list, TLS,
// token, reconnect and failover), and the server runs only the lookups it
// knows. The desktop then holds no database credentials at all.
class TDtmDBGeral
{
public:
    TDtmDBGeral();
    ~TDtmDBGeral();

    // "sqlite:PATH" or a PostgreSQL URI (postgresql://user:password@host:port/db).
    void Open(const QString& uri);
    // Through the application server; connects on the first lookup.
    void OpenServer();
    void Close();
    bool Connected() const;
    bool ThroughServer() const { return m_server != nullptr; }
    TSqlDialect Dialect() const { return m_dialect; }
    QSqlDatabase Database() const;
    // A lookup through the application server: the texts a query would run
    // in each dialect; the server answers with the rows of the list they
    // name, or refuses.
    TDataPacket Lookup(const QString& sql, const QString& sqlIb);

private:
    TSqlDialect m_dialect = TSqlDialect::SQLite;
    QString m_connectionName;
    std::unique_ptr<TNetConnection> m_server;
};

TDtmDBGeral* dtmDBGeral();

// A read-only query on the shared connection with two texts: SQL for
// databases that take TO_DATE (our SQLite has one), SQL_IB for those that
// take the CAST form (PostgreSQL). Opening runs the text for the database
// in use (through the application server, both texts go, and the server
// picks) and loads the rows; persistent fields bind to columns by name.
class TADOIBQuery : public TClientDataSet
{
public:
    explicit TADOIBQuery(QString name = {});
    QStringList SQL;
    QStringList SQL_IB;
    void Open();
    // The text that Open runs on the current connection.
    QString ActiveText() const;

private:
    // The rows as the database this PC opened gives them.
    TDataPacket ReadDirect() const;
    // Persistent fields bind to columns by name; a text field of no size
    // takes its longest value.
    void Shape(TDataPacket& packet) const;
};

} // namespace aph
