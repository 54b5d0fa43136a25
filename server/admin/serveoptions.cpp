#include "server/admin/serveoptions.h"

#include "server/admin/commandline.h"
#include "server/admin/serveconfig.h"
#include "server/common/serverlog.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace aph {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

constexpr qint64 kMaxPort = 65535;
// Far above the desktops one server serves; each connection holds two
// descriptors and its buffers.
constexpr qint64 kMaxConnections = 10000;
// Each worker is a thread with a database connection of its own.
constexpr int kMaxWorkers = 64;
// Requests all servers on one PostgreSQL database run at once, each on a
// database connection of its own.
constexpr qint64 kMaxDbWorkers = 1024;
// The shortest waits accepted, below which no client on a real network
// could keep up: a request line, a Login, an idle pause, and the wait for
// an audit record.
constexpr qint64 kMinLineTimeoutMs = 10;
constexpr qint64 kMinLoginTimeoutMs = 100;
constexpr qint64 kMinIdleTimeoutMs = 1000;
constexpr qint64 kMinAuditWaitMs = 10;
// A statement of a million days is some hundred megabytes of reply.
constexpr qint64 kMaxStatementDays = 1000000;
// Ten years of request keys at most.
constexpr qint64 kMaxKeepRequestsDays = 3650;

const QStringList kValued{u"--listen"_s,
                          u"--port"_s,
                          u"--max-connections"_s,
                          u"--line-timeout"_s,
                          u"--workers"_s,
                          u"--login-timeout"_s,
                          u"--idle-timeout"_s,
                          u"--max-per-address"_s,
                          u"--audit-wait"_s,
                          u"--tls-cert"_s,
                          u"--tls-key"_s,
                          u"--config"_s,
                          u"--db-workers"_s,
                          u"--max-connection-age"_s,
                          u"--log-level"_s,
                          u"--trusted-proxy"_s,
                          u"--keep-requests-days"_s,
                          u"--max-statement-days"_s,
                          u"--web-port"_s,
                          u"--url-base"_s};
const QStringList kFlags{u"--no-auth"_s, u"--insecure"_s, u"--separar-funcoes"_s,
                         u"--exigir-aceite"_s};

// A value for a message: ": VALUE" from the command line; nothing from
// the configuration file, whose messages name the line and never repeat
// what it holds.
QString Shown(const TArgs& args, const QString& name, const QString& value)
{
    return args.From(name).isEmpty() ? u": "_s + value : u"."_s;
}

// The options of the --config file, under those of the command line: an
// option the command line gives keeps its value there. The database comes
// from the file ("database") when no argument names it.
void ApplyConfigFile(TArgs& args)
{
    if (!args.Options.contains(u"--config"_s))
        return;
    QHash<QString, TConfigValue> values;
    try {
        values = ReadServerConfig(args.Options.value(u"--config"_s), ServeConfigKeys(),
                                  ServeConfigFlags());
    } catch (const Exception& e) {
        throw EUsage(e.Message());
    }
    // The database's message would quote the URI, password and all.
    if (values.contains(u"database"_s)) {
        try {
            TDatabaseSpec::Parse(values.value(u"database"_s).Value);
        } catch (const Exception&) {
            throw EUsage(values.value(u"database"_s).Where +
                         u": banco de dados inválido na chave 'database'. Use sqlite:CAMINHO ou "
                         "postgresql://usuario:senha@maquina:porta/banco."_s);
        }
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString option = u"--"_s + it.key();
        if (it.key() == u"database") {
            if (args.Positional.isEmpty())
                args.Positional << it->Value;
        } else if (kFlags.contains(option)) {
            if (it->Value == u"1" && !args.Flags.contains(option))
                args.Flags << option;
        } else if (!args.Options.contains(option)) {
            args.Options.insert(option, it->Value);
            args.Origins.insert(option, it->Where);
        }
    }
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

// How many requests the server runs, how long connections live, what it
// logs.
void ReadOperationOptions(const TArgs& args, TServerOptions& options)
{
    options.DbWorkers = static_cast<int>(args.Number(u"--db-workers"_s, 0, 0, kMaxDbWorkers));
    if (options.DbWorkers > 0 && options.Database.Backend != TDatabaseSpec::Kind::Postgres)
        throw EUsage(args.From(u"--db-workers"_s) +
                     u"--db-workers divide o banco entre vários servidores e vale só com "
                     "PostgreSQL."_s);
    // Sharing the database, one server alone may take all of it.
    const int workers =
        options.DbWorkers > 0 ? std::min(options.DbWorkers, kMaxWorkers) : options.Workers;
    options.Workers = static_cast<int>(args.Number(u"--workers"_s, workers, 1, kMaxWorkers));
    options.MaxConnectionAgeMs =
        static_cast<int>(args.Number(u"--max-connection-age"_s, 0, 0, kDayMs));
    options.MaxStatementDays = static_cast<int>(
        args.Number(u"--max-statement-days"_s, options.MaxStatementDays, 1, kMaxStatementDays));
    options.KeepRequestsDays = static_cast<int>(
        args.Number(u"--keep-requests-days"_s, options.KeepRequestsDays, 1, kMaxKeepRequestsDays));
    if (args.Options.contains(u"--log-level"_s)) {
        try {
            options.LogLevel = ParseLogLevel(args.Options.value(u"--log-level"_s));
        } catch (const Exception& e) {
            throw EUsage(args.From(u"--log-level"_s).isEmpty()
                             ? e.Message()
                             : args.From(u"--log-level"_s) +
                                   u"nível de registro inválido (use error, warning, info ou "
                                   "debug)."_s);
        }
    }
}

// The balancers trusted to send a PROXY header: addresses or subnets,
// separated by commas or spaces.
void ReadTrustedProxies(const TArgs& args, TServerOptions& options)
{
    const QString text = args.Options.value(u"--trusted-proxy"_s);
    static const QRegularExpression separators(u"[,\\s]+"_s);
    for (const QString& item : text.split(separators, Qt::SkipEmptyParts)) {
        QHostAddress address;
        std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(item);
        if (!item.contains(u'/') && address.setAddress(item))
            subnet = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        if (subnet.first.isNull())
            throw EUsage(args.From(u"--trusted-proxy"_s) +
                         u"Endereço ou rede inválida em --trusted-proxy%1"_s.arg(
                             Shown(args, u"--trusted-proxy"_s, item)));
        options.TrustedProxies << subnet;
    }
}

// The options without their dashes, --config left out.
QStringList ConfigKeys(const QStringList& options)
{
    QStringList keys;
    for (const QString& o : options)
        if (o != u"--config")
            keys << o.mid(2);
    return keys;
}

// The client's pages: their port (0: one the system picks) and whether
// billing waits for the client's acceptance. The pages' address for the
// links (url-base) is aceite's; serve only checks it.
void ReadWebOptions(const TArgs& args, TServerOptions& options)
{
    if (args.Options.contains(u"--web-port"_s))
        options.WebPort = static_cast<int>(args.Number(u"--web-port"_s, 0, 0, kMaxPort));
    if (options.WebPort == options.Port && options.Port != 0)
        throw EUsage(args.From(u"--web-port"_s) +
                     u"--web-port deve ser outra porta que a do servidor (--port)."_s);
    options.RequireAcceptance = args.Flags.contains(u"--exigir-aceite");
    if (args.Options.contains(u"--url-base"_s)) {
        try {
            options.UrlBase = CheckedUrlBase(args.Options.value(u"--url-base"_s));
        } catch (const EUsage& e) {
            throw EUsage(args.From(u"--url-base"_s) + e.Message());
        }
    }
}

} // namespace

QString CheckedUrlBase(const QString& text)
{
    QString base = text.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    const bool web = url.scheme() == u"https" || url.scheme() == u"http";
    if (!url.isValid() || !web || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        throw EUsage(u"Endereço das páginas do cliente inválido (url-base): use https://MAQUINA "
                     "ou https://MAQUINA:PORTA, sem consulta nem fragmento."_s);
    return base;
}

QStringList ServeConfigKeys()
{
    QStringList keys = ConfigKeys(kFlags) + ConfigKeys(kValued);
    keys << u"database"_s;
    return keys;
}

QStringList ServeConfigFlags()
{
    return ConfigKeys(kFlags);
}

TServerOptions ParseServeOptions(const QStringList& arguments)
{
    TArgs args(arguments, kValued, kFlags);
    ApplyConfigFile(args);
    if (args.Positional.size() != 1)
        throw EUsage(u"serve recebe um banco de dados."_s);
    TServerOptions options;
    options.Database = TDatabaseSpec::Parse(args.Positional[0]);
    if (args.Options.contains(u"--listen"_s)) {
        const QString text = args.Options.value(u"--listen"_s);
        if (text == u"localhost")
            options.Address = QHostAddress(QHostAddress::LocalHost);
        else if (!options.Address.setAddress(text))
            throw EUsage(args.From(u"--listen"_s) +
                         u"Endereço inválido%1"_s.arg(Shown(args, u"--listen"_s, text)));
    }
    options.Port = static_cast<quint16>(args.Number(u"--port"_s, options.Port, 0, kMaxPort));
    options.MaxConnections = static_cast<int>(
        args.Number(u"--max-connections"_s, options.MaxConnections, 1, kMaxConnections));
    options.LineTimeoutMs = static_cast<int>(
        args.Number(u"--line-timeout"_s, options.LineTimeoutMs, kMinLineTimeoutMs, kHourMs));
    options.LoginTimeoutMs = static_cast<int>(args.Number(
        u"--login-timeout"_s, options.LoginTimeoutMs, kMinLoginTimeoutMs, 10 * kMinuteMs));
    options.IdleTimeoutMs = static_cast<int>(
        args.Number(u"--idle-timeout"_s, options.IdleTimeoutMs, kMinIdleTimeoutMs, kDayMs));
    options.MaxPerAddress = static_cast<int>(
        args.Number(u"--max-per-address"_s, options.MaxPerAddress, 1, options.MaxConnections));
    options.AuditWaitMs = static_cast<int>(
        args.Number(u"--audit-wait"_s, options.AuditWaitMs, kMinAuditWaitMs, kMinuteMs));
    options.RequireLogin = !args.Flags.contains(u"--no-auth");
    options.SeparateDuties = args.Flags.contains(u"--separar-funcoes");
    if (!options.RequireLogin && !options.Address.isLoopback())
        throw EUsage(u"--no-auth só é permitido num endereço local (loopback); "
                     "%1 exige autenticação."_s.arg(options.Address.toString()));
    ReadTlsOptions(args, options);
    ReadOperationOptions(args, options);
    ReadTrustedProxies(args, options);
    ReadWebOptions(args, options);
    return options;
}

} // namespace aph
