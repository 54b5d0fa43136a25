// The options of "aph-server serve", parsed in-process: the values each
// command line gives, over a configuration file, the exact message (and
// kind: usage or not) of each refusal, and the shipped configuration
// file, the usage and the documents held against the options serve takes.
#include "server/admin/commandline.h"
#include "server/admin/serveoptions.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

using namespace aph;

namespace {

// Every field: the texts, then the numbers in the struct's order, then
// the trusted balancers.
QString Describe(const TServerOptions& o)
{
    QStringList fields{o.Database.Path,
                       o.Database.Host,
                       o.Database.DatabaseName,
                       o.Address.toString(),
                       o.TlsCertFile,
                       o.TlsKeyFile,
                       o.UrlBase};
    for (const qint64 n :
         {qint64(o.Port), qint64(o.RequireLogin), qint64(o.SeparateDuties),
          qint64(o.MaxConnections), o.MaxRequestBytes, qint64(o.LineTimeoutMs),
          qint64(o.LoginTimeoutMs), qint64(o.IdleTimeoutMs), qint64(o.MaxPerAddress),
          qint64(o.Workers), qint64(o.DbWorkers), qint64(o.MaxConnectionAgeMs),
          qint64(o.KeepRequestsDays), qint64(o.MaxStatementDays), qint64(o.AuditWaitMs),
          qint64(o.LogLevel), qint64(o.WebPort), qint64(o.RequireAcceptance)})
        fields << QString::number(n);
    for (const auto& [address, bits] : o.TrustedProxies)
        fields << u"%1/%2"_s.arg(address.toString()).arg(bits);
    return fields.join(u" | "_s);
}

QStringList Args(const QString& line)
{
    return line.split(u' ', Qt::SkipEmptyParts);
}

class ServeOptions : public testing::Test
{
protected:
    QString Config(const QString& text)
    {
        const QString file = m_dir.filePath(u"serve-%1.conf"_s.arg(++m_files));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return file;
    }
    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace

TEST_F(ServeOptions, CommandLineAndFileGiveTheseValues)
{
    const QString db = u"sqlite:/tmp/aph.db"_s;
    const QString file = Config(u"database = %1\nport = 9000\nworkers = 3\nno-auth = sim\n"
                                "log-level = aviso\n"_s.arg(db));
    const auto fromFile = [](TServerOptions& o) {
        o.Port = 9000;
        o.Workers = 3;
        o.RequireLogin = false;
        o.LogLevel = TLogLevel::Warning;
    };
    struct Case
    {
        QString args;
        std::function<void(TServerOptions&)> expect; // applied to the defaults on db
    };
    const QList<Case> cases{
        {db,
         [](TServerOptions&) {
         }},
        {db + u" --listen localhost --port 0 --max-connections 10000 --max-per-address 10000 "
              "--line-timeout 10 --login-timeout 600000 --idle-timeout 86400000 --workers 64 "
              "--audit-wait 60000 --max-connection-age 86400000 --log-level debug --no-auth"_s,
         [](TServerOptions& o) {
             o.Port = 0;
             o.MaxConnections = o.MaxPerAddress = 10000;
             o.LineTimeoutMs = 10;
             o.LoginTimeoutMs = 600000;
             o.IdleTimeoutMs = o.MaxConnectionAgeMs = 86400000;
             o.Workers = 64;
             o.AuditWaitMs = 60000;
             o.LogLevel = TLogLevel::Debug;
             o.RequireLogin = false;
         }},
        // Sharing a PostgreSQL database, the workers follow the share, up
        // to their own bound.
        {u"postgresql://u:s@db.local:5433/aph --db-workers 1024"_s,
         [](TServerOptions& o) {
             o.Database = TDatabaseSpec::Parse(u"postgresql://u:s@db.local:5433/aph"_s);
             o.DbWorkers = 1024;
             o.Workers = 64;
         }},
        {db + u" --listen 0.0.0.0 --insecure"_s,
         [](TServerOptions& o) {
             o.Address = QHostAddress(u"0.0.0.0"_s);
         }},
        // The file alone, then under the command line.
        {u"--config "_s + file, fromFile},
        {u"sqlite:/tmp/outro.db --port 1 --config "_s + file,
         [&](TServerOptions& o) {
             fromFile(o);
             o.Database.Path = u"/tmp/outro.db"_s;
             o.Port = 1;
         }},
    };
    for (const Case& c : cases) {
        TServerOptions expected;
        expected.Database = TDatabaseSpec::Parse(db);
        c.expect(expected);
        EXPECT_EQ(Describe(ParseServeOptions(Args(c.args))), Describe(expected))
            << c.args.toStdString();
    }
}

TEST_F(ServeOptions, EachRefusalSaysWhy)
{
    const QString db = u"sqlite:/tmp/aph.db "_s;
    const QString badPort = Config(u"database = sqlite:/tmp/aph.db\n\nport = 70000\n"_s);
    const QString badKey = Config(u"prot = 1\n"_s);
    const QString badDb = Config(u"# outro\ndatabase = oracle://x\n"_s);
    struct Case
    {
        QString args;
        QString message;
        bool usage; // EUsage: the usage follows, exit status 2
    };
    const QList<Case> cases{
        {QString(), u"serve recebe um banco de dados."_s, true},
        {db + u"--port"_s, u"A opção --port precisa de um valor."_s, true},
        {db + u"--prot 1"_s, u"Opção desconhecida: --prot"_s, true},
        {db + u"--port 70000"_s, u"Valor inválido para --port: 70000 (de 0 a 65535)."_s, true},
        {db + u"--line-timeout dez"_s,
         u"Valor inválido para --line-timeout: dez (de 10 a 3600000)."_s, true},
        {db + u"--max-connections 8 --max-per-address 9"_s,
         u"Valor inválido para --max-per-address: 9 (de 1 a 8)."_s, true},
        {db + u"--db-workers 2"_s,
         u"--db-workers divide o banco entre vários servidores e vale só com PostgreSQL."_s, true},
        {db + u"--listen 127.0.0.300"_s, u"Endereço inválido: 127.0.0.300"_s, true},
        {db + u"--listen 0.0.0.0 --no-auth --insecure"_s,
         u"--no-auth só é permitido num endereço local (loopback); 0.0.0.0 exige "
         "autenticação."_s,
         true},
        {db + u"--tls-key k.pem"_s, u"Informe --tls-cert e --tls-key juntos."_s, true},
        {db + u"--log-level verbose"_s,
         u"Nível de registro inválido: 'verbose' (use error, warning, info ou debug)."_s, true},
        // A database no backend reads is no usage fault.
        {u"mysql://x"_s,
         u"Banco de dados inválido: \"mysql://x\". Use sqlite:CAMINHO ou uma URI "
         "postgresql://."_s,
         false},
        // Faults of the file name its line.
        {u"--config "_s + badPort,
         badPort + u", linha 3: Valor inválido para --port (de 0 a 65535)."_s, true},
        {db + u"--config "_s + badKey, badKey + u", linha 1: chave desconhecida: 'prot'."_s, true},
        {u"--config "_s + badDb,
         badDb + u", linha 2: banco de dados inválido na chave 'database'. Use sqlite:CAMINHO "
                 "ou postgresql://usuario:senha@maquina:porta/banco."_s,
         true},
    };
    for (const Case& c : cases) {
        try {
            ParseServeOptions(Args(c.args));
            ADD_FAILURE() << c.args.toStdString() << ": accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.args.toStdString();
            EXPECT_EQ(dynamic_cast<const EUsage*>(&e) != nullptr, c.usage) << c.args.toStdString();
        }
    }
}

namespace {

// A file of the source tree, as text.
QString SourceText(const QString& path)
{
    QFile f(QStringLiteral(APH_SOURCE_DIR "/") + path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// The shipped configuration file's lines as they are.
QStringList ShippedConfigLines()
{
    return SourceText(u"packaging/aph-server.conf"_s).split(u'\n');
}

// A "key = value" line, set or commented out ("#key = value"); prose
// comments begin "# " and are no key.
const QRegularExpression kKeyLine(u"^#?([a-z][a-z0-9-]*)\\s*=\\s*(.*)$"_s);

} // namespace

TEST(ShippedConfig, EveryOptionOfServeHasItsLineAndEveryLineIsAnOption)
{
    QMap<QString, int> lines; // key → how many lines give it
    for (const QString& line : ShippedConfigLines())
        if (const auto m = kKeyLine.match(line); m.hasMatch())
            ++lines[m.captured(1)];
    const QStringList options = ServeConfigKeys();
    // Both ways: a new option of serve without its line, or a line for
    // an option serve no longer takes, fails here by name.
    for (const QString& key : options)
        EXPECT_EQ(lines.value(key), 1) << "serve's option " << key.toStdString()
                                       << " should have exactly one line in the shipped file";
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        EXPECT_TRUE(options.contains(it.key()))
            << "the shipped file's key " << it.key().toStdString() << " is no option of serve";
}

TEST(ShippedConfig, ItsExamplesAreAcceptedAndItsNumbersAreTheDefaults)
{
    // Every commented-out line switched on: serve takes the file, and
    // what the file shows as a key's value is the value serve has
    // without it, but for the lines that show an example of their own.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"aph-server.conf"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& line : ShippedConfigLines())
            f.write((kKeyLine.match(line).hasMatch() && line.startsWith(u'#') ? line.mid(1) : line)
                        .toUtf8() +
                    '\n');
    }
    struct Example
    {
        QString key;
        std::function<void(TServerOptions&)> apply; // what the example sets
    };
    const QList<Example> examples{
        {u"database"_s,
         [](TServerOptions& o) {
             o.Database = TDatabaseSpec::Parse(u"sqlite:/var/lib/aph/aph.db"_s);
         }},
        {u"tls-cert"_s,
         [](TServerOptions& o) {
             o.TlsCertFile = u"/etc/aph/aph-server.crt"_s;
         }},
        {u"tls-key"_s,
         [](TServerOptions& o) {
             o.TlsKeyFile = u"/etc/aph/aph-server.key"_s;
         }},
        {u"web-port"_s,
         [](TServerOptions& o) {
             o.WebPort = 8443;
         }},
        {u"url-base"_s,
         [](TServerOptions& o) {
             o.UrlBase = u"https://horas.firma.com.br:8443"_s;
         }},
        {u"trusted-proxy"_s,
         [](TServerOptions& o) {
             o.TrustedProxies = {{QHostAddress(u"10.0.0.5"_s), 32},
                                 {QHostAddress(u"10.0.1.0"_s), 24}};
         }},
    };
    TServerOptions expected;
    for (const Example& e : examples) {
        EXPECT_TRUE(ServeConfigKeys().contains(e.key)) << e.key.toStdString();
        e.apply(expected);
    }
    try {
        EXPECT_EQ(Describe(ParseServeOptions({u"--config"_s, file})).toStdString(),
                  Describe(expected).toStdString());
    } catch (const Exception& e) {
        ADD_FAILURE() << "serve refuses the shipped file's examples: " << e.Message().toStdString();
    }
}

namespace {

// The options a synopsis of serve names: from its "aph-server serve" line
// up to the next command's line.
QSet<QString> SynopsisOptions(const QString& text)
{
    QSet<QString> options;
    static const QRegularExpression option(u"--([a-z][a-z-]*)"_s);
    bool inServe = false;
    for (const QString& line : text.split(u'\n')) {
        if (line.contains(u"aph-server "_s))
            inServe = line.contains(u"aph-server serve"_s);
        if (inServe)
            for (const auto& m : option.globalMatch(line))
                options << m.captured(1);
    }
    return options;
}

// The keys of a Markdown section's table: every `key` of each row's first
// cell.
QSet<QString> TableKeys(const QString& text, const QString& heading)
{
    QSet<QString> keys;
    const qsizetype start = text.indexOf(heading);
    EXPECT_GE(start, 0) << heading.toStdString();
    const QString section = text.mid(start, text.indexOf(u"\n#"_s, start + 1) - start);
    static const QRegularExpression key(u"`([a-z][a-z0-9-]*)`"_s);
    for (const QString& line : section.split(u'\n'))
        if (line.startsWith(u"| `"_s))
            for (const auto& m : key.globalMatch(line.section(u'|', 1, 1)))
                keys << m.captured(1);
    return keys;
}

QString Usage()
{
    QProcess process;
    process.start(QStringLiteral(APH_SERVER_BIN), {u"--help"_s});
    EXPECT_TRUE(process.waitForFinished(10000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(ShippedConfig, TheUsageAndTheDocumentsNameEveryOptionOfServe)
{
    // A synopsis names the options (--config among them, the database
    // positional); the operations guide's table the file's keys.
    const QStringList keys = ServeConfigKeys();
    QSet<QString> options(keys.cbegin(), keys.cend());
    const QSet<QString> fileKeys = options;
    options.remove(u"database"_s);
    options << u"config"_s;
    struct Place
    {
        const char* name;
        QSet<QString> listed;
        QSet<QString> expected;
    };
    const QList<Place> places{
        {"aph-server --help", SynopsisOptions(Usage()), options},
        {"README.md", SynopsisOptions(SourceText(u"README.md"_s)), options},
        {"docs/operations.md",
         TableKeys(SourceText(u"docs/operations.md"_s), u"### O arquivo de configuração"_s),
         fileKeys},
    };
    for (const Place& p : places) {
        for (const QString& o : p.expected - p.listed)
            ADD_FAILURE() << p.name << " does not name serve's option " << o.toStdString();
        for (const QString& o : p.listed - p.expected)
            ADD_FAILURE() << p.name << " names " << o.toStdString()
                          << ", which serve does not take";
    }
}
