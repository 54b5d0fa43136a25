#pragma once

#include "host/data/dataset.h"

#include <QSqlDatabase>
#include <QStringList>

namespace aph {

enum class TSqlDialect
{
    SQLite,
    PostgreSQL
};

// The host's shared database connection, through which screens read short
// lookup lists.
class TDtmDBGeral
{
public:
    // "sqlite:PATH" or a PostgreSQL URI (postgresql://user:password@host:port/db).
    void Open(const QString& uri);
    void Close();
    bool Connected() const;
    TSqlDialect Dialect() const { return m_dialect; }
    QSqlDatabase Database() const;

private:
    TSqlDialect m_dialect = TSqlDialect::SQLite;
    QString m_connectionName;
};

TDtmDBGeral* dtmDBGeral();

// A read-only query on the shared connection with two texts: SQL for
// databases that take TO_DATE (our SQLite has one), SQL_IB for those that
// take the CAST form (PostgreSQL). Opening runs the text for the database
// in use and loads the rows; persistent fields bind to columns by name.
class TADOIBQuery : public TClientDataSet
{
public:
    explicit TADOIBQuery(QString name = {});
    QStringList SQL;
    QStringList SQL_IB;
    void Open();
    // The text that Open runs on the current connection.
    QString ActiveText() const;
};

} // namespace aph
