#include "server/admin/usage.h"

using namespace Qt::StringLiterals;

namespace aph {

namespace {

struct TCommandText
{
    const char* Name;
    const char* Synopsis; // its lines, each "  aph-server ..." or a continuation
    const char* Help;     // what it does, a few lines
};

const TCommandText kCommands[] = {
    {"init", "  aph-server init BANCO [--demo] [--scale N]\n",
     "Cria o esquema do banco, ou o atualiza. --demo preenche um banco vazio com dados de\n"
     "demonstração; --scale N, com N CSAs para medir o desempenho.\n"},
    {"serve",
     "  aph-server serve [BANCO] [--config ARQUIVO] [--listen ENDERECO] [--port PORTA]\n"
     "                         [--no-auth] [--separar-funcoes]\n"
     "                         [--max-connections N] [--max-per-address N]\n"
     "                         [--line-timeout MS] [--login-timeout MS] [--idle-timeout MS]\n"
     "                         [--workers N] [--db-workers N] [--max-connection-age MS]\n"
     "                         [--audit-wait MS] [--log-level error|warning|info|debug]\n"
     "                         [--tls-cert ARQUIVO --tls-key ARQUIVO] [--insecure]\n"
     "                         [--trusted-proxy ENDERECO[,ENDERECO...]]\n"
     "                         [--keep-requests-days N] [--max-statement-days N]\n"
     "                         [--web-port PORTA] [--exigir-aceite] [--url-base URL]\n",
     "Serve as estações: escuta em 127.0.0.1:8090 por padrão; fora do loopback, com TLS.\n"
     "O arquivo de configuração e cada opção: docs/operations.md.\n"},
    {"token", "  aph-server token BANCO OPERADOR [--days N]\n",
     "Emite um token de acesso do operador (90 dias por padrão) e o mostra uma vez; o banco\n"
     "guarda só o seu resumo.\n"},
    {"tokens", "  aph-server tokens BANCO [OPERADOR]\n",
     "Lista os tokens (prefixo, emissão, vencimento, último uso), nunca o token.\n"},
    {"revoke", "  aph-server revoke BANCO OPERADOR [PREFIXO]\n",
     "Revoga os tokens do operador, ou o do prefixo dado; as conexões que os usam são\n"
     "encerradas na próxima chamada.\n"},
    {"estacao",
     "  aph-server estacao BANCO OPERADOR --host ENDERECO [--port PORTA] [--filial CODIGO]\n"
     "                         [--tls [--ca ARQUIVO]] [--days N] --out ARQUIVO.ini\n",
     "Emite um token do operador e grava o arquivo de configuração de uma estação, pronto\n"
     "para aph-host --config ARQUIVO.ini: um arquivo novo, legível só pelo dono (modo 600),\n"
     "nunca sobre um que já exista.\n"},
    {"cht-status",
     "  aph-server cht-status BANCO NRSEQUCHT SITUACAO [--motivo TEXTO] [--nota NF]\n",
     "Muda a situação de uma CHT (P, A, R ou N); --nota fatura-a (R) com a nota fiscal.\n"},
    {"statement",
     "  aph-server statement BANCO NRSEQUCHT --format pdf|csv --out ARQUIVO\n"
     "                         [--para cliente|interno] [--sobrescrever]\n",
     "Grava o demonstrativo de uma CHT num arquivo novo; o do cliente, a menos que\n"
     "--para interno.\n"},
    {"aceite",
     "  aph-server aceite BANCO NRSEQUCHT --contato EMAIL [--dias N] [--url-base URL]\n"
     "                         [--config ARQUIVO]\n"
     "  aph-server aceite BANCO NRSEQUCHT --revogar\n",
     "Cria o link de aceite de uma CHT aprovada para o contato do cliente (30 dias por\n"
     "padrão) e o mostra na última linha; --revogar encerra os links da CHT.\n"},
    {"emitente", "  aph-server emitente BANCO [--nome \"RAZÃO SOCIAL\" --cnpj CNPJ]\n",
     "Mostra o emitente dos demonstrativos, ou o cadastra com --nome e --cnpj juntos.\n"},
    {"backup", "  aph-server backup BANCO ARQUIVO\n",
     "Copia um banco SQLite, mesmo com o servidor no ar, para um arquivo novo.\n"},
    {"check", "  aph-server check BANCO\n",
     "Verifica o arquivo e as regras dos dados; sai com 1 se alguma falha.\n"},
    {"operator",
     "  aph-server operator add BANCO CODIGO \"NOME\" [--func CDFUNC]\n"
     "  aph-server operator disable|enable BANCO CODIGO\n"
     "  aph-server operator grant|deny BANCO CODIGO PAPEL[,PAPEL...]\n",
     "Cria, desativa ou ativa um operador; concede ou retira papéis (consultar, aprovar,\n"
     "gerar, supervisionar, faturar), todos ou nenhum.\n"},
    {"operators", "  aph-server operators BANCO\n",
     "Lista os operadores, a situação, os tokens válidos e os papéis.\n"},
    {"import",
     "  aph-server import BANCO ARQUIVO... [--mapa MAPA.ini [--formato-data FORMATO]] "
     "[--operador CODIGO] [--dry-run]\n"
     "  aph-server import --colunas [TABELA]\n",
     "Traz os CSVs da firma, um por tabela, tudo ou nada; com --mapa, as exportações de um\n"
     "controle de tempo, somadas em CSAs (--formato-data dá e confirma o formato das datas,\n"
     "como dd/MM/yyyy). --operador nomeia quem importa: obrigatório quando vêm CSAs.\n"
     "--dry-run verifica sem gravar. O relatório dá as horas por funcionário e mês.\n"
     "--colunas mostra as colunas de cada tabela, os tipos, os códigos e as regras.\n"},
    {"copy", "  aph-server copy ORIGEM DESTINO\n",
     "Copia um banco inteiro para um vazio, SQLite ou PostgreSQL, e verifica a cópia.\n"},
    {"export", "  aph-server export BANCO PASTA\n",
     "Grava os registros da firma em CSV, um arquivo por tabela, numa pasta sem eles.\n"},
};

const char* const kDatabaseLine =
    "BANCO: sqlite:CAMINHO ou postgresql://usuario:senha@maquina:porta/banco\n";

const TCommandText* Find(const QString& command)
{
    for (const TCommandText& c : kCommands)
        if (command == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

} // namespace

QString FullUsage()
{
    QString text = u"uso:\n"_s;
    for (const TCommandText& c : kCommands)
        text += QString::fromUtf8(c.Synopsis);
    text += u"  aph-server COMANDO --help\n"_s;
    return text + QString::fromUtf8(kDatabaseLine);
}

QString CommandUsage(const QString& command)
{
    const TCommandText* c = Find(command);
    return c ? u"uso:\n"_s + QString::fromUtf8(c->Synopsis) : QString();
}

QString CommandHelp(const QString& command)
{
    const TCommandText* c = Find(command);
    if (!c)
        return {};
    return CommandUsage(command) + u'\n' + QString::fromUtf8(c->Help) +
           QString::fromUtf8(kDatabaseLine);
}

QStringList CommandNames()
{
    QStringList names;
    for (const TCommandText& c : kCommands)
        names << QString::fromLatin1(c.Name);
    return names;
}

} // namespace aph
