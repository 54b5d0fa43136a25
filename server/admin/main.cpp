// aph-server: the application server of the hour approval module.
#include "server/admin/admin.h"
#include "server/admin/maintenance.h"
#include "server/admin/serveconfig.h"
#include "server/common/clock.h"
#include "server/common/serverlog.h"
#include "server/documents/statement.h"
#include "server/net/rpcserver.h"
#include "server/sessions/auth.h"
#include "server/storage/schema.h"
#include "server/storage/storage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStringList>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace aph;

namespace {

const char* const kUsage =
    "uso:\n"
    "  aph-server init BANCO [--demo] [--scale N]\n"
    "  aph-server serve [BANCO] [--config ARQUIVO] [--listen ENDERECO] [--port PORTA]\n"
    "                         [--no-auth]\n"
    "                         [--max-connections N] [--max-per-address N]\n"
    "                         [--line-timeout MS] [--login-timeout MS] [--idle-timeout MS]\n"
    "                         [--workers N] [--db-workers N] [--max-connection-age MS]\n"
    "                         [--audit-wait MS] [--log-level error|warning|info|debug]\n"
    "                         [--tls-cert ARQUIVO --tls-key ARQUIVO] [--insecure]\n"
    "  aph-server token BANCO OPERADOR [--days N]\n"
    "  aph-server tokens BANCO [OPERADOR]\n"
    "  aph-server revoke BANCO OPERADOR [PREFIXO]\n"
    "  aph-server cht-status BANCO NRSEQUCHT SITUACAO\n"
    "  aph-server statement BANCO NRSEQUCHT --format pdf|csv --out ARQUIVO\n"
    "  aph-server backup BANCO ARQUIVO\n"
    "  aph-server check BANCO\n"
    "BANCO: sqlite:CAMINHO ou postgresql://usuario:senha@maquina:porta/banco\n";

class EUsage : public Exception
{
public:
    using Exception::Exception;
};

void Print(FILE* out, const QString& text)
{
    std::fprintf(out, "%s\n", text.toUtf8().constData());
    std::fflush(out);
}

// Reads "--name value" options and positional arguments.
struct TArgs
{
    QStringList Positional;
    QHash<QString, QString> Options;
    QStringList Flags;
    // Where an option read from a configuration file was ("ARQUIVO, linha N").
    QHash<QString, QString> Origins;

    TArgs(const QStringList& args, const QStringList& valued, const QStringList& flags)
    {
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& a = args[i];
            if (valued.contains(a)) {
                if (i + 1 >= args.size())
                    throw EUsage(u"A opção %1 precisa de um valor."_s.arg(a));
                Options.insert(a, args[++i]);
            } else if (flags.contains(a)) {
                Flags << a;
            } else if (a.startsWith(u"--")) {
                throw EUsage(u"Opção desconhecida: %1"_s.arg(a));
            } else {
                Positional << a;
            }
        }
    }
    qint64 Number(const QString& name, qint64 fallback, qint64 min, qint64 max) const
    {
        if (!Options.contains(name))
            return fallback;
        bool ok = false;
        const qint64 n = Options.value(name).toLongLong(&ok);
        if (!ok || n < min || n > max)
            throw EUsage(From(name) + u"Valor inválido para %1: %2 (de %3 a %4)."_s
                                          .arg(name, Options.value(name))
                                          .arg(min)
                                          .arg(max));
        return n;
    }
    // The file and line an option came from, to open a message refusing it.
    QString From(const QString& name) const
    {
        const QString where = Origins.value(name);
        return where.isEmpty() ? QString() : where + u": "_s;
    }
};

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// Each connection holds two descriptors (see TDrain); the soft limit goes
// up to the hard one so that --max-connections is what limits them.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int Init(const QStringList& rest)
{
    const TArgs args(rest, {u"--scale"_s}, {u"--demo"_s});
    if (args.Positional.size() != 1)
        throw EUsage(u"init recebe um banco de dados."_s);
    const bool demo = args.Flags.contains(u"--demo");
    const qint64 scale = args.Number(u"--scale"_s, 0, 1, 50000000);
    if (demo && scale > 0)
        throw EUsage(u"Use --demo ou --scale, não os dois."_s);
    auto storage =
        TStorage::Open(TDatabaseSpec::Parse(args.Positional[0]), TStorage::TOpenMode::Create);
    QElapsedTimer timer;
    timer.start();
    InitDatabase(*storage,
                 demo        ? TInitData::Demo
                 : scale > 0 ? TInitData::Scale
                             : TInitData::None,
                 scale);
    Print(stdout, u"Banco pronto (esquema versão %1) em %2 s."_s.arg(kSchemaVersion)
                      .arg(timer.elapsed() / 1000.0, 0, 'f', 2));
    return 0;
}

// TLS from --tls-cert and --tls-key, given together. Without TLS the
// server listens on loopback only, unless --insecure accepts plain
// connections from the network.
void ReadTlsOptions(const TArgs& args, TServerOptions& options)
{
    options.TlsCertFile = args.Options.value(u"--tls-cert"_s);
    options.TlsKeyFile = args.Options.value(u"--tls-key"_s);
    if (options.TlsCertFile.isEmpty() != options.TlsKeyFile.isEmpty())
        throw EUsage(u"Informe --tls-cert e --tls-key juntos."_s);
    if (options.TlsCertFile.isEmpty() && !options.Address.isLoopback() &&
        !args.Flags.contains(u"--insecure"))
        throw EUsage(u"Sem TLS, o servidor só escuta num endereço local (loopback). Para "
                     "escutar em %1, informe --tls-cert e --tls-key, ou --insecure para "
                     "aceitar conexões sem criptografia."_s.arg(options.Address.toString()));
}

// The options of the --config file, under those of the command line: an
// option the command line gives keeps its value there. The database comes
// from the file ("database") when no argument names it.
void ApplyConfigFile(TArgs& args, const QStringList& valued, const QStringList& flags)
{
    if (!args.Options.contains(u"--config"_s))
        return;
    const auto bare = [](const QStringList& options) {
        QStringList keys;
        for (const QString& o : options)
            if (o != u"--config")
                keys << o.mid(2);
        return keys;
    };
    QHash<QString, TConfigValue> values;
    try {
        values = ReadServerConfig(args.Options.value(u"--config"_s), bare(valued) << u"database"_s,
                                  bare(flags));
        if (values.contains(u"database"_s))
            TDatabaseSpec::Parse(values.value(u"database"_s).Value);
    } catch (const Exception& e) {
        const QString where = values.value(u"database"_s).Where;
        throw EUsage(where.isEmpty() ? e.Message() : where + u": "_s + e.Message());
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString option = u"--"_s + it.key();
        if (it.key() == u"database") {
            if (args.Positional.isEmpty())
                args.Positional << it->Value;
        } else if (flags.contains(option)) {
            if (it->Value == u"1" && !args.Flags.contains(option))
                args.Flags << option;
        } else if (!args.Options.contains(option)) {
            args.Options.insert(option, it->Value);
            args.Origins.insert(option, it->Where);
        }
    }
}

// How many requests the server runs, how long connections live, what it
// logs.
void ReadOperationOptions(const TArgs& args, TServerOptions& options)
{
    options.DbWorkers = static_cast<int>(args.Number(u"--db-workers"_s, 0, 0, 1024));
    if (options.DbWorkers > 0 && options.Database.Backend != TDatabaseSpec::Kind::Postgres)
        throw EUsage(args.From(u"--db-workers"_s) +
                     u"--db-workers divide o banco entre vários servidores e vale só com "
                     "PostgreSQL."_s);
    // Sharing the database, one server alone may take all of it.
    const int workers = options.DbWorkers > 0 ? std::min(options.DbWorkers, 64) : 4;
    options.Workers = static_cast<int>(args.Number(u"--workers"_s, workers, 1, 64));
    options.MaxConnectionAgeMs =
        static_cast<int>(args.Number(u"--max-connection-age"_s, 0, 0, 86400000));
    if (args.Options.contains(u"--log-level"_s)) {
        try {
            SetLogLevel(ParseLogLevel(args.Options.value(u"--log-level"_s)));
        } catch (const Exception& e) {
            throw EUsage(args.From(u"--log-level"_s) + e.Message());
        }
    }
}

int Serve(QCoreApplication& app, const QStringList& rest)
{
    const QStringList valued{u"--listen"_s,          u"--port"_s,
                             u"--max-connections"_s, u"--line-timeout"_s,
                             u"--workers"_s,         u"--login-timeout"_s,
                             u"--idle-timeout"_s,    u"--max-per-address"_s,
                             u"--audit-wait"_s,      u"--tls-cert"_s,
                             u"--tls-key"_s,         u"--config"_s,
                             u"--db-workers"_s,      u"--max-connection-age"_s,
                             u"--log-level"_s};
    const QStringList flags{u"--no-auth"_s, u"--insecure"_s};
    TArgs args(rest, valued, flags);
    ApplyConfigFile(args, valued, flags);
    if (args.Positional.size() != 1)
        throw EUsage(u"serve recebe um banco de dados."_s);
    TServerOptions options;
    options.Database = TDatabaseSpec::Parse(args.Positional[0]);
    if (args.Options.contains(u"--listen"_s)) {
        const QString text = args.Options.value(u"--listen"_s);
        if (text == u"localhost")
            options.Address = QHostAddress(QHostAddress::LocalHost);
        else if (!options.Address.setAddress(text))
            throw EUsage(args.From(u"--listen"_s) + u"Endereço inválido: %1"_s.arg(text));
    }
    options.Port = static_cast<quint16>(args.Number(u"--port"_s, 8090, 0, 65535));
    options.MaxConnections = static_cast<int>(args.Number(u"--max-connections"_s, 64, 1, 10000));
    options.LineTimeoutMs = static_cast<int>(args.Number(u"--line-timeout"_s, 10000, 10, 3600000));
    options.LoginTimeoutMs =
        static_cast<int>(args.Number(u"--login-timeout"_s, options.LoginTimeoutMs, 100, 600000));
    options.IdleTimeoutMs =
        static_cast<int>(args.Number(u"--idle-timeout"_s, options.IdleTimeoutMs, 1000, 86400000));
    options.MaxPerAddress = static_cast<int>(
        args.Number(u"--max-per-address"_s, options.MaxPerAddress, 1, options.MaxConnections));
    options.AuditWaitMs = static_cast<int>(args.Number(u"--audit-wait"_s, 2000, 10, 60000));
    options.RequireLogin = !args.Flags.contains(u"--no-auth");
    if (!options.RequireLogin && !options.Address.isLoopback())
        throw EUsage(u"--no-auth só é permitido num endereço local (loopback); "
                     "%1 exige autenticação."_s.arg(options.Address.toString()));
    ReadTlsOptions(args, options);
    ReadOperationOptions(args, options);
    {
        auto storage = TStorage::Open(options.Database);
        RequireCurrentSchema(*storage);
    }

    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();

    TRpcServer server(options);
    server.Listen();
    // The first line on stdout says where the server listens (the port
    // matters when --port 0 let the system choose it).
    Print(stdout, u"aph-server escutando em %1:%2%3%4"_s.arg(options.Address.toString())
                      .arg(server.Port())
                      .arg(options.TlsCertFile.isEmpty() ? QString() : u" (TLS)"_s)
                      .arg(options.RequireLogin ? QString() : u" (sem autenticação)"_s));
    return app.exec();
}

std::unique_ptr<TStorage> OpenCurrent(const QString& spec)
{
    auto storage = TStorage::Open(TDatabaseSpec::Parse(spec));
    RequireCurrentSchema(*storage);
    return storage;
}

int Token(const QStringList& rest)
{
    const TArgs args(rest, {u"--days"_s}, {});
    if (args.Positional.size() != 2)
        throw EUsage(u"token recebe um banco de dados e um operador."_s);
    const int days =
        static_cast<int>(args.Number(u"--days"_s, kDefaultTokenDays, 1, kMaxTokenDays));
    Print(stdout, IssueToken(*OpenCurrent(args.Positional[0]), args.Positional[1], days));
    return 0;
}

QString OleText(double ole)
{
    const QDateTime t = QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                            .addMSecs(static_cast<qint64>(std::llround(ole * 86400000.0)));
    return t.toString(u"dd/MM/yyyy HH:mm"_s);
}

int Tokens(const QStringList& rest)
{
    const TArgs args(rest, {}, {});
    if (args.Positional.isEmpty() || args.Positional.size() > 2)
        throw EUsage(u"tokens recebe um banco de dados e, se quiser, um operador."_s);
    const QList<TTokenInfo> tokens =
        ListTokens(*OpenCurrent(args.Positional[0]), args.Positional.value(1));
    const QString row = u"%1 %2 %3 %4 %5 %6"_s;
    Print(stdout, row.arg(u"OPERADOR"_s, -12)
                      .arg(u"PREFIXO"_s, -8)
                      .arg(u"CRIADO EM"_s, -16)
                      .arg(u"VENCE EM"_s, -16)
                      .arg(u"ÚLTIMO USO"_s, -16)
                      .arg(u"SITUAÇÃO"_s));
    const double now = NowOle();
    for (const TTokenInfo& t : tokens)
        Print(stdout, row.arg(t.Operator, -12)
                          .arg(t.Prefix.isEmpty() ? u"-"_s : t.Prefix, -8)
                          .arg(OleText(t.Created), -16)
                          .arg(OleText(t.Expires), -16)
                          .arg(t.LastUse.isNull() ? u"nunca"_s : OleText(t.LastUse.toDouble()), -16)
                          .arg(t.Expires > now ? u"válido"_s : u"vencido"_s));
    if (tokens.isEmpty())
        Print(stdout, u"Nenhum token."_s);
    return 0;
}

int Revoke(const QStringList& rest)
{
    const TArgs args(rest, {}, {});
    if (args.Positional.size() < 2 || args.Positional.size() > 3)
        throw EUsage(u"revoke recebe um banco de dados, um operador e, se quiser, o prefixo "
                     "do token."_s);
    const QString prefix = args.Positional.value(2);
    static const QRegularExpression hex(u"^[0-9A-Fa-f]{1,8}$"_s);
    if (args.Positional.size() == 3 && !hex.match(prefix).hasMatch())
        throw EUsage(u"O prefixo do token são de 1 a 8 dígitos hexadecimais, como mostra "
                     "aph-server tokens."_s);
    const int revoked = RevokeTokens(*OpenCurrent(args.Positional[0]), args.Positional[1], prefix);
    Print(stdout, u"%1 token(s) de %2 revogado(s); as conexões que os usam são encerradas na "
                  "próxima chamada."_s.arg(revoked)
                      .arg(args.Positional[1]));
    return 0;
}

int ChtStatus(const QStringList& rest)
{
    const TArgs args(rest, {}, {});
    if (args.Positional.size() != 3)
        throw EUsage(u"cht-status recebe um banco de dados, o número da CHT e a "
                     "situação."_s);
    auto storage = TStorage::Open(TDatabaseSpec::Parse(args.Positional[0]));
    RequireCurrentSchema(*storage);
    SetChtStatus(*storage, args.Positional[1], args.Positional[2]);
    Print(stdout, u"CHT %1: situação %2."_s.arg(args.Positional[1], args.Positional[2]));
    return 0;
}

// The statement of one CHT written to a file.
int Statement(const QStringList& rest)
{
    const TArgs args(rest, {u"--format"_s, u"--out"_s}, {});
    if (args.Positional.size() != 2 || !args.Options.contains(u"--format"_s) ||
        !args.Options.contains(u"--out"_s))
        throw EUsage(u"statement recebe um banco de dados, o número da CHT, --format pdf ou csv "
                     "e --out com o arquivo a gravar."_s);
    auto storage = TStorage::Open(TDatabaseSpec::Parse(args.Positional[0]));
    RequireCurrentSchema(*storage);
    const TStatementFile file =
        StatementFile(*storage, args.Positional[1], args.Options.value(u"--format"_s));
    const QString path = args.Options.value(u"--out"_s);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.Data) != file.Data.size() ||
        !out.commit())
        throw Exception(u"Não foi possível gravar o arquivo %1."_s.arg(path));
    Print(stdout, u"Demonstrativo da CHT gravado em %1."_s.arg(path));
    return 0;
}

// A copy of a SQLite database that a server may be writing to; PostgreSQL
// has pg_dump for that.
int Backup(const QStringList& rest)
{
    const TArgs args(rest, {}, {});
    if (args.Positional.size() != 2)
        throw EUsage(u"backup recebe um banco de dados e o arquivo da cópia."_s);
    const TDatabaseSpec spec = TDatabaseSpec::Parse(args.Positional[0]);
    if (spec.Backend == TDatabaseSpec::Kind::Postgres)
        throw EUsage(u"backup copia bancos SQLite. Para o PostgreSQL, use o pg_dump:\n  %1"_s.arg(
            PgDumpCommand(spec, args.Positional[1])));
    BackupSqlite(spec.Path, args.Positional[1]);
    Print(stdout, u"Cópia de %1 gravada em %2."_s.arg(spec.Path, args.Positional[1]));
    return 0;
}

// One line per verification; exit 1 when any fails.
int Check(const QStringList& rest)
{
    const TArgs args(rest, {}, {});
    if (args.Positional.size() != 1)
        throw EUsage(u"check recebe um banco de dados."_s);
    auto storage = TStorage::Open(TDatabaseSpec::Parse(args.Positional[0]));
    bool passed = true;
    for (const TCheckResult& r : CheckDatabase(*storage)) {
        passed = passed && r.Count == 0;
        Print(stdout, r.Count == 0 ? u"%1: ok"_s.arg(r.Name)
                                   : u"%1: %2 (%3)"_s.arg(r.Name).arg(r.Count).arg(
                                         r.Examples.join(u"; "_s)));
    }
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    try {
        if (command == u"init")
            return Init(args);
        if (command == u"serve")
            return Serve(app, args);
        if (command == u"token")
            return Token(args);
        if (command == u"tokens")
            return Tokens(args);
        if (command == u"revoke")
            return Revoke(args);
        if (command == u"cht-status")
            return ChtStatus(args);
        if (command == u"statement")
            return Statement(args);
        if (command == u"backup")
            return Backup(args);
        if (command == u"check")
            return Check(args);
        throw EUsage(u"Comando desconhecido: %1"_s.arg(command));
    } catch (const EUsage& e) {
        Print(stderr, e.Message());
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const Exception& e) {
        Print(stderr, u"aph-server: %1"_s.arg(e.Message()));
        return 1;
    }
}
