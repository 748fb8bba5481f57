/*
 * Manages the stations' peripheral settings, which live in two places: reader, RFID and resolution
 * options become columns of a station's database row, while label ports become settings of the
 * workstation running the command. One option table drives usage text, checks and column values.
 * Adding or changing a station normalises its name, checks each option alone, compares the
 * combination with the current station, and only then writes in a transaction. Label ports take a
 * separate path that first makes sure the named station is this workstation. Listing turns the
 * stored codes back into the words the options use, and the combination check depends on those
 * words.
 */
#include "estacoes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "platform/db/query.h"
#include "platform/sys/settings.h"
#include "platform/sys/workstation.h"

namespace suitedb {

namespace {

using std::invalid_argument;

// The size must match the number of rates: a missing entry would be filled with zero, and baud
// would then accept 0.
constexpr std::array<std::int64_t, 15> kBauds = {110,   300,   600,    1200,   2400,
                                                 4800,  9600,  14400,  19200,  38400,
                                                 56000, 57600, 115200, 128000, 256000};

// The names the label channel knows (the printer dialogs offer these).
bool portaEtiquetaConhecida(const std::string& nome) {
    // Names are expected in capitals, as portaEtiqueta passes them.
    if (nome == "TSPRN" || nome == "PRN") return true;
    for (const char* prefixo : {"LPT", "COM"}) {
        if (!nome.starts_with(prefixo) || nome.size() == 3) continue;
        int n = 0;
        const auto [fim, erro] = std::from_chars(nome.data() + 3, nome.data() + nome.size(), n);
        // The end test refuses trailing text such as LPT1:, and the range refuses COM10, although
        // a reader port may go up to COM256.
        if (erro == std::errc() && fim == nome.data() + nome.size() && n >= 1 && n <= 9)
            return true;
    }
    return false;
}

// Only a to z change, whatever the locale, so the bytes of an accented letter stay intact:
// "balança" becomes "BALANçA".
std::string maiusculasAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Without the cast, accented letters would be negative where char is signed and would be taken for
// control characters.
bool temControle(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Being marked as not returning lets resolucao end on a call to it without a return value.
[[noreturn]] void recusa(const std::string& opcao, const std::string& valor,
                         const std::string& aceita) {
    throw invalid_argument("--" + opcao + " \"" + valor + "\": " + aceita);
}

// A reader port as the screen opens it: COMn, or a device path kept as it is.
std::string portaLeitor(const std::string& opcao, const std::string& valor) {
    const std::string aceita = "takes COM1 to COM256 or a device path such as /dev/ttyUSB0";
    // Device paths are case-sensitive, so they leave before the capitals are applied.
    if (valor.starts_with("/")) {
        if (valor.size() > 255 || temControle(valor))
            recusa(opcao, valor, aceita + " (one line, at most 255 characters)");
        return valor;
    }
    std::string nome = maiusculasAscii(valor);
    int n = 0;
    // The minimum keeps the start inside the text for values shorter than three characters: for
    // "C" it points at the end, no digits are found and the port is refused.
    const auto [fim, erro] = std::from_chars(nome.data() + std::min<std::size_t>(3, nome.size()),
                                             nome.data() + nome.size(), n);
    // The number must run to the end of the text, so com3 becomes COM3 while COM3x, COM0 and
    // COM257 are refused.
    if (!nome.starts_with("COM") || erro != std::errc() || fim != nome.data() + nome.size() ||
        n < 1 || n > 256)
        recusa(opcao, valor, aceita);
    return nome;
}

std::int64_t baud(const std::string& opcao, const std::string& valor) {
    std::int64_t n = 0;
    const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
    // An empty value, trailing text as in 9600bps and a number too large for 64 bits all fail
    // before the table is searched.
    if (erro != std::errc() || fim != valor.data() + valor.size() ||
        std::find(kBauds.begin(), kBauds.end(), n) == kBauds.end())
        recusa(opcao, valor,
               "takes a standard rate: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, …");
    return n;
}

// A packet's start or stop string; \xNN, \r, \n and \\ write the bytes readers send
// (STX is \x02), which a command line cannot carry as they are.
std::string marcaPacote(const std::string& opcao, const std::string& valor) {
    std::string bytes;
    for (std::size_t i = 0; i < valor.size(); ++i) {
        if (valor[i] != '\\') {
            bytes += valor[i];
            continue;
        }
        // A backslash at the very end gets a zero character here, which matches no escape and is
        // refused.
        const char proximo = i + 1 < valor.size() ? valor[i + 1] : '\0';
        if (proximo == 'r' || proximo == 'n' || proximo == '\\') {
            bytes += proximo == 'r' ? '\r' : proximo == 'n' ? '\n' : '\\';
            ++i;
            continue;
        }
        const char* aceita = "takes text, with \\xNN (not \\x00), \\r, \\n or \\\\ for other bytes";
        // The escape takes four characters counted from the backslash. For \x02 at position 0 the
        // text must be at least 4 long; \x2 alone is 3 and is refused before the digits are read.
        if (proximo != 'x' || i + 4 > valor.size()) recusa(opcao, valor, aceita);
        unsigned valorByte = 0;
        const char* inicio = valor.data() + i + 2;
        // Both characters must be hexadecimal digits: \x0G stops after one digit, so the end test
        // refuses it.
        const auto [fim, erro] = std::from_chars(inicio, inicio + 2, valorByte, 16);
        if (erro != std::errc() || fim != inicio + 2 || valorByte == 0)
            recusa(opcao, valor, aceita);
        bytes += static_cast<char>(valorByte);
        // Three here and one from the loop step over the whole four-character escape.
        i += 3;
    }
    // The limit counts the bytes after decoding, not what was typed: twenty times \x02 is 80 typed
    // characters and still fits. An accented letter in UTF-8 counts as more than one.
    if (bytes.size() > 20) recusa(opcao, valor, "takes at most 20 characters");
    return bytes;
}

// Both the dots per inch and the stored code are accepted, so 300 and 2 each give "2".
// listaEstacoes holds the reverse table, and the two must agree.
std::string resolucao(const std::string& opcao, const std::string& valor) {
    if (valor == "203" || valor == "1") return "1";
    if (valor == "300" || valor == "2") return "2";
    if (valor == "600" || valor == "3") return "3";
    recusa(opcao, valor, "takes the printer's dots per inch: 203, 300 or 600");
}

// A printer's raw TCP port: host:port, the host a name or an address.
bool enderecoDeRede(const std::string& destino) {
    // The last colon separates the port. In etiquetadora-1:9100 it is at position 14, leaving a
    // 14-character host and the port 9100.
    const std::size_t dois = destino.rfind(':');
    // Refuses a missing colon, an empty host, an empty port and a port of more than five digits.
    if (dois == std::string::npos || dois == 0 || dois + 1 >= destino.size() ||
        destino.size() - dois - 1 > 5)
        return false;
    int porta = 0;
    const auto [fim, erro] =
        std::from_chars(destino.data() + dois + 1, destino.data() + destino.size(), porta);
    if (erro != std::errc() || fim != destino.data() + destino.size() || porta < 1 || porta > 65535)
        return false;
    return std::all_of(
        destino.begin(), destino.begin() + static_cast<std::ptrdiff_t>(dois), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        });
}

// Where a label goes: the system printer, a device or file, or a printer on the network.
bool destinoEtiqueta(const std::string& destino) {
    // The slash is tested before the network form, so a path containing a colon is still a path.
    // The word cups may be typed in any case.
    return !destino.empty() && destino.size() <= 255 && !temControle(destino) &&
           (destino.starts_with("/") || maiusculasAscii(destino) == "CUPS" ||
            enderecoDeRede(destino));
}

constexpr const char* kAceitaDestino =
    "cups (the system printer), a device or file path such as /dev/usb/lp0, or a network printer's "
    "host:port";

std::pair<std::string, std::string> portaEtiqueta(const std::string& opcao,
                                                  const std::string& valor) {
    const std::size_t igual = valor.find('=');
    const std::string aceita =
        std::string("takes NAME=DEVICE: NAME is TSPRN, PRN, LPT1…LPT9 or COM1…COM9, DEVICE is ") +
        kAceitaDestino;
    if (igual == std::string::npos) recusa(opcao, valor, aceita);
    // Only the name is put in capitals; the device keeps its case because it may be a path.
    // tsprn=/dev/usb/lp0 gives TSPRN and /dev/usb/lp0. Splitting at the first equals sign leaves
    // later ones to the device.
    const std::string nome = maiusculasAscii(valor.substr(0, igual));
    const std::string destino = valor.substr(igual + 1);
    if (!portaEtiquetaConhecida(nome) || !destinoEtiqueta(destino)) recusa(opcao, valor, aceita);
    return {nome, destino};
}

// The name is a bare pointer that aplica reads later, so it must be a string literal or something
// else that outlives the list.
struct Coluna {
    Coluna(const char* n, db::Value v) : nome(n), valor(std::move(v)) {}
    const char* nome;
    db::Value valor;
};

using Colunas = std::vector<Coluna>;

// An empty mark becomes a default-built value instead of an empty text, which is how an empty
// --reader-start or --reader-stop clears the stored mark.
db::Value textoOuNulo(const std::string& s) {
    return s.empty() ? db::Value() : db::Value(s);
}
// The 64-bit type is long on some platforms and long long on others; the cast gives the value's
// constructor the same type on both.
db::Value inteiro(std::int64_t n) {
    return db::Value(static_cast<long long>(n));
}

// Each option: what it is for (the usage text) and the columns it writes, its value
// checked on the way (a bad one throws naming it).
struct Opcao {
    const char* nome;
    const char* descricao;
    // A plain function pointer, so the table's lambdas cannot capture anything. The option's name
    // is passed in because the refusals quote it.
    Colunas (*colunas)(const std::string& opcao, const std::string& valor);
};

const Opcao kOpcoes[] = {
    {"reader", "keyboard (typed, or a reader that types) or serial",
     [](const std::string& o, const std::string& v) {
         if (v != "keyboard" && v != "serial") recusa(o, v, "takes keyboard or serial");
         // The stored codes are S for serial and L for keyboard; listaEstacoes translates them
         // back.
         return Colunas{{"tipo_leitor", db::Value(v == "serial" ? "S" : "L")}};
     }},
    {"reader-port", "COMn or a device path (/dev/ttyUSB0, /dev/serial/by-id/...)",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"porta_leitor", db::Value(portaLeitor(o, v))}};
     }},
    {"reader-baud", "the reader's rate (default 9600)",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"bits_segundos_leitor", inteiro(baud(o, v))}};
     }},
    {"reader-start", "text before each reading (\\x02 for STX)",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"string_inicio_leitor", textoOuNulo(marcaPacote(o, v))}};
     }},
    {"reader-stop", "text after each reading (\\r, \\x03 for ETX)",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"string_fim_leitor", textoOuNulo(marcaPacote(o, v))}};
     }},
    {"rfid", "the RFID reader's port, or off",
     [](const std::string& o, const std::string& v) {
         // Switching off touches the flag alone. The port, rate and marks stay in the row, and
         // switching on again writes a new port but keeps the rate and marks.
         if (v == "off") return Colunas{{"ativa_leitor_2", inteiro(0)}};
         return Colunas{{"ativa_leitor_2", inteiro(1)},
                        {"porta_leitor_2", db::Value(portaLeitor(o, v))},
                        {"tipo_leitor_2", db::Value("S")}};
     }},
    {"rfid-baud", "the RFID reader's rate",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"bits_segundos_leitor_2", inteiro(baud(o, v))}};
     }},
    {"rfid-start", "text before each RFID reading",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"string_inicio_leitor_2", textoOuNulo(marcaPacote(o, v))}};
     }},
    {"rfid-stop", "text after each RFID reading",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"string_fim_leitor_2", textoOuNulo(marcaPacote(o, v))}};
     }},
    {"resolution", "the label printer's dots per inch: 203, 300 or 600",
     [](const std::string& o, const std::string& v) {
         return Colunas{{"resolucao_impressora_zebra", db::Value(resolucao(o, v))}};
     }},
    // Settings of the workstation, written by gravaPortasEtiqueta: no column.
    {"leather-port",
     "where this workstation's leather labels go: cups, a file or device path, or host:port",
     [](const std::string& o, const std::string& v) {
         if (!destinoEtiqueta(v)) recusa(o, v, std::string("takes ") + kAceitaDestino);
         // With no columns, aplica has nothing to write for this option; only the check counts.
         return Colunas{};
     }},
    {"label-port",
     "NAME=DEVICE, this workstation's label port: TSPRN=cups, TSPRN=/dev/usb/lp0, "
     "TSPRN=etiquetadora-1:9100, …",
     [](const std::string& o, const std::string& v) {
         // The split pair is dropped here, and gravaPortasEtiqueta splits the value again when it
         // writes.
         portaEtiqueta(o, v);
         return Colunas{};
     }},
};

const Opcao& opcaoDe(const std::string& nome) {
    for (const Opcao& o : kOpcoes)
        if (nome == o.nome) return o;
    throw invalid_argument("--" + nome + " is not an option of a station");
}

// What the options ask of the row's columns; `atual` is the row as stored, for the
// check that joins two options (a serial reader needs a port).
Colunas colunas(const AlteracoesEstacao& alteracoes, const Estacao& atual) {
    Colunas saida;
    // These three start from the current station and follow the options, so the checks below judge
    // the station as it will be after the change.
    std::string leitor = atual.leitor;
    bool rfid = atual.rfid;
    bool temPorta = !atual.portaLeitor.empty();
    for (const auto& [opcao, valor] : alteracoes) {
        // Columns are collected in the order typed. When an option is repeated, both updates run
        // later and the last one stays.
        for (Coluna& c : opcaoDe(opcao).colunas(opcao, valor)) saida.push_back(std::move(c));
        if (opcao == "reader") leitor = valor;
        if (opcao == "reader-port") temPorta = true;
        if (opcao == "rfid") rfid = valor != "off";
    }
    // This runs after the loop so that --reader serial may come before or after --reader-port. It
    // looks at the result, not at what was asked: a stored serial station without a port is
    // refused even for a change of resolution, until a port is given.
    if (leitor == "serial" && !temPorta)
        throw invalid_argument(
            "--reader serial: the station has no reader port; give --reader-port COMn or a device "
            "path");
    // An option the station would not use is refused, not stored in silence.
    for (const auto& [opcao, valor] : alteracoes) {
        // The trailing dash keeps --reader itself out of this test. A second pass is needed
        // because the reader type may come later on the command line: --reader-baud 19200 followed
        // by --reader serial is accepted if the station has a port.
        if (opcao.starts_with("reader-") && leitor != "serial")
            throw invalid_argument("--" + opcao + ": the station's reader is " + leitor +
                                   ", which has no serial settings; add --reader serial");
        if (opcao.starts_with("rfid-") && !rfid)
            throw invalid_argument("--" + opcao +
                                   ": the station has no RFID reader; add --rfid PORT");
    }
    return saida;
}

// The comparison is exact, so the name must already have gone through nomeDeEstacao. Going through
// the full list gives the caller the same translated words that colunas compares.
std::optional<Estacao> procura(db::Connection& c, std::int64_t empresa, const std::string& nome) {
    for (Estacao& e : listaEstacoes(c))
        if (e.empresa == empresa && e.nome == nome) return std::move(e);
    return std::nullopt;
}

// Runs one update per column inside the caller's transaction, in list order. An empty list does
// nothing.
void aplica(db::Connection& c, std::int64_t empresa, const std::string& nome,
            const std::vector<Coluna>& mudancas) {
    for (const Coluna& coluna : mudancas) {
        // Column names come from the fixed table above, never from the command line.
        db::Query q(c, std::string("UPDATE velta_pcp.parametro_balanca SET ") + coluna.nome +
                           " = :VALOR WHERE codigo_empresa = :EMPRESA AND estacao = :ESTACAO");
        q.bind("VALOR", coluna.valor);
        q.param("EMPRESA").setFloat(static_cast<double>(empresa));
        q.param("ESTACAO").setText(nome);
        q.execute();
    }
}

std::string textoDe(const db::Query& q, const char* coluna) {
    const db::Value& v = q.value(coluna);
    return v.isNull() ? std::string() : v.toText();
}

// A packet mark shown the way it is typed.
std::string mostraMarca(const std::string& bytes) {
    std::string s;
    // Reading the bytes as unsigned keeps those above 0x7f out of the escape branch, where a
    // negative value would also index outside the digit table.
    for (unsigned char c : bytes) {
        if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else if (c == '\\')
            s += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789ABCDEF";
            // The high half of the byte gives the first digit and the low half the second: byte
            // 0x1B is shown as \x1B. marcaPacote reads this form back, so a listed mark can be
            // typed again.
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        } else
            s += static_cast<char>(c);
    }
    return s;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& opcoesEstacao() {
    // Built from the option table on the first call, in the table's order, and kept for later
    // calls.
    static const std::vector<std::pair<std::string, std::string>> opcoes = [] {
        std::vector<std::pair<std::string, std::string>> lista;
        for (const Opcao& o : kOpcoes) lista.emplace_back(o.nome, o.descricao);
        return lista;
    }();
    return opcoes;
}

void confereOpcao(const std::string& opcao, const std::string& valor) {
    // Runs the conversion and discards the columns, so the check and the write cannot differ.
    // Rules that join two options are not covered here; they are in colunas.
    opcaoDe(opcao).colunas(opcao, valor);
}

std::string nomeDeEstacao(const std::string& nome) {
    std::string limpo = maiusculasAscii(nome);
    // Blanks inside the name are allowed, so "sala 2" becomes "SALA 2". The limit counts bytes,
    // and an accented letter in UTF-8 takes more than one.
    if (limpo.empty() || limpo.size() > 15 || temControle(limpo) || limpo.front() == ' ' ||
        limpo.back() == ' ')
        throw invalid_argument(
            "station name \"" + nome +
            "\": 1 to 15 characters without blanks at either end (a workstation is known by at "
            "most 15 characters)");
    return limpo;
}

std::string nomeDestaEstacao() {
    return sys::workstationName(sys::clientName(), sys::computerName(), true);
}

std::int64_t empresaUnica(db::Connection& connection) {
    db::Query q(connection, "SELECT codigo_empresa FROM velta_fis.empresa ORDER BY codigo_empresa");
    q.open();
    if (q.eof())
        throw invalid_argument(
            "the database has no company yet: run controlpoint-db demo, or add the plant's");
    // The number has to be read before moving on, since the next row is fetched only to find out
    // whether there is a second company.
    const std::int64_t primeira = q.value("codigo_empresa").toInt();
    q.next();
    if (!q.eof())
        throw invalid_argument("the database has several companies: say which with --company N");
    return primeira;
}

std::vector<Estacao> listaEstacoes(db::Connection& connection) {
    db::Query q(connection,
                "SELECT codigo_empresa, estacao, tipo_leitor, porta_leitor, bits_segundos_leitor, "
                "string_inicio_leitor, "
                "string_fim_leitor, ativa_leitor_2, porta_leitor_2, bits_segundos_leitor_2, "
                "string_inicio_leitor_2, "
                "string_fim_leitor_2, resolucao_impressora_zebra "
                "FROM velta_pcp.parametro_balanca ORDER BY codigo_empresa, estacao");
    q.open();
    std::vector<Estacao> estacoes;
    for (q.first(); !q.eof(); q.next()) {
        Estacao e;
        e.empresa = q.value("codigo_empresa").toInt();
        e.nome = textoDe(q, "estacao");
        const std::string tipo = textoDe(q, "tipo_leitor");
        // These words are the values --reader takes, and colunas compares against them, so they
        // cannot be changed for display alone. An unknown code is shown as stored.
        e.leitor = tipo == "L" ? "keyboard" : tipo == "S" ? "serial" : tipo.empty() ? "none" : tipo;
        e.portaLeitor = textoDe(q, "porta_leitor");
        e.baudLeitor = q.value("bits_segundos_leitor").toInt();
        e.inicioLeitor = textoDe(q, "string_inicio_leitor");
        e.fimLeitor = textoDe(q, "string_fim_leitor");
        // Only a stored 1 means the RFID reader is on.
        e.rfid = q.value("ativa_leitor_2").toInt() == 1;
        e.portaRfid = textoDe(q, "porta_leitor_2");
        e.baudRfid = q.value("bits_segundos_leitor_2").toInt();
        e.inicioRfid = textoDe(q, "string_inicio_leitor_2");
        e.fimRfid = textoDe(q, "string_fim_leitor_2");
        const std::string res = textoDe(q, "resolucao_impressora_zebra");
        e.resolucao = res == "1"    ? "203 dpi"
                      : res == "2"  ? "300 dpi"
                      : res == "3"  ? "600 dpi"
                      : res.empty() ? "none"
                                    : res;
        estacoes.push_back(std::move(e));
    }
    return estacoes;
}

void adicionaEstacao(db::Connection& connection, std::int64_t empresa, const std::string& nome,
                     const AlteracoesEstacao& alteracoes) {
    const std::string estacao = nomeDeEstacao(nome);
    // Options are checked before the first query, so a mistyped value is reported before a missing
    // company.
    for (const auto& [opcao, valor] : alteracoes) confereOpcao(opcao, valor);
    db::Query empresas(
        connection, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = :EMPRESA");
    empresas.param("EMPRESA").setFloat(static_cast<double>(empresa));
    empresas.open();
    if (empresas.value("n").toInt() == 0)
        throw invalid_argument("company " + std::to_string(empresa) + " is not in the database");
    if (procura(connection, empresa, estacao))
        throw invalid_argument("station " + estacao + " of company " + std::to_string(empresa) +
                               " already exists: use station change");
    // Stands for the row about to be inserted when the options are combined. It must agree with
    // the defaults in the insert below: keyboard reader, no port, RFID off. Otherwise colunas
    // would judge a station that is not the one stored.
    Estacao nova;
    nova.empresa = empresa;
    nova.nome = estacao;
    nova.leitor = "keyboard";
    const std::vector<Coluna> mudancas = colunas(alteracoes, nova);
    db::Transaction transacao(connection);
    // A keyboard-reader station, 8N1 at 9600 bps for a reader added later, labels at
    // 203 dpi; the scale's and pH meter's columns stay off, as this screen has neither.
    db::Query insere(
        connection,
        "INSERT INTO velta_pcp.parametro_balanca (codigo_empresa, estacao, armazena_buffer, sleep, "
        "tipo_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, "
        "paridade_leitor, "
        "controle_fluxo_leitor, enviar_feedback_leitor_serial, ativa_leitor_2, tipo_leitor_2, "
        "bits_segundos_leitor_2, bits_dados_leitor_2, bits_parada_leitor_2, paridade_leitor_2, "
        "controle_fluxo_leitor_2, env_feedback_leitor_serial_2, utiliza_leitor_ph, "
        "usa_spool_impressao_etiqueta, terminal_sem_porta_serial, terminal_dif, "
        "resolucao_impressora_zebra) "
        "VALUES (:EMPRESA, :ESTACAO, 0, 0, 'L', 9600, 8, 1, 'NENHUM', 'NENHUM', 0, 0, 'S', 9600, "
        "8, 1, "
        "'NENHUM', 'NENHUM', 0, 0, 0, 0, 0, '1')");
    insere.param("EMPRESA").setFloat(static_cast<double>(empresa));
    insere.param("ESTACAO").setText(estacao);
    insere.execute();
    // The options overwrite the defaults just inserted. Sharing one transaction means a failed
    // update does not leave a committed station with defaults only.
    aplica(connection, empresa, estacao, mudancas);
    transacao.commit();
}

void alteraEstacao(db::Connection& connection, std::int64_t empresa, const std::string& nome,
                   const AlteracoesEstacao& alteracoes) {
    const std::string estacao = nomeDeEstacao(nome);
    for (const auto& [opcao, valor] : alteracoes) confereOpcao(opcao, valor);
    const std::optional<Estacao> atual = procura(connection, empresa, estacao);
    if (!atual)
        throw invalid_argument("there is no station " + estacao + " of company " +
                               std::to_string(empresa) + ": use station add");
    // A serial port already stored counts here, so --reader serial alone is enough for a station
    // that has one. If only label ports are given the list is empty and the row stays as it is.
    const std::vector<Coluna> mudancas = colunas(alteracoes, *atual);
    db::Transaction transacao(connection);
    aplica(connection, empresa, estacao, mudancas);
    transacao.commit();
}

void removeEstacao(db::Connection& connection, std::int64_t empresa, const std::string& nome) {
    const std::string estacao = nomeDeEstacao(nome);
    // A delete that matches no row would pass unnoticed, so a mistyped name is turned into an
    // error first.
    if (!procura(connection, empresa, estacao))
        throw invalid_argument("there is no station " + estacao + " of company " +
                               std::to_string(empresa));
    db::Transaction transacao(connection);
    db::Query apaga(connection,
                    "DELETE FROM velta_pcp.parametro_balanca WHERE codigo_empresa = :EMPRESA AND "
                    "estacao = :ESTACAO");
    apaga.param("EMPRESA").setFloat(static_cast<double>(empresa));
    apaga.param("ESTACAO").setText(estacao);
    apaga.execute();
    transacao.commit();
}

void conferePortasEtiqueta(const std::string& nome, const AlteracoesEstacao& alteracoes) {
    for (const auto& [opcao, valor] : alteracoes) {
        // Other options may name any station. The workstation's name is asked for only when a
        // label port is among the changes.
        if (opcao != "label-port" && opcao != "leather-port") continue;
        const std::string esta = nomeDestaEstacao();
        if (nomeDeEstacao(nome) != esta)
            throw invalid_argument(
                "--" + opcao +
                ": label ports are settings of the workstation itself; run the command on " +
                nomeDeEstacao(nome) + " (this workstation is " + esta + ")");
    }
}

std::vector<std::string> gravaPortasEtiqueta(const std::string& nome,
                                             const AlteracoesEstacao& alteracoes) {
    // Repeated here so that calling this function directly cannot write another station's ports
    // into this workstation.
    conferePortasEtiqueta(nome, alteracoes);
    std::vector<std::string> gravadas;
    for (const auto& [opcao, valor] : alteracoes) {
        if (opcao == "leather-port") {
            // The value is written as given, so confereOpcao must have accepted it before.
            // Settings are written one at a time with no transaction, and an error at a later
            // option leaves the earlier ones in place.
            sys::writeSetting("leather_port", valor);
            gravadas.push_back("leather_port = " + valor);
            continue;
        }
        if (opcao != "label-port") continue;
        const auto [porta, destino] = portaEtiqueta(opcao, valor);
        // The key is in lower case: TSPRN=cups is written as port_tsprn with the value cups.
        std::string chave = "port_" + porta;
        for (char& c : chave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        sys::writeSetting(chave, destino);
        gravadas.push_back(chave + " = " + destino);
    }
    return gravadas;
}

std::string descreve(const Estacao& e) {
    std::string s = std::to_string(e.empresa) + "  " + e.nome + "  reader " + e.leitor;
    // Port, rate and marks are shown only for a serial reader, though a keyboard station may still
    // have them stored from before.
    if (e.leitor == "serial") {
        s += " " + (e.portaLeitor.empty() ? std::string("(no port)") : e.portaLeitor) + " " +
             std::to_string(e.baudLeitor) + " bps";
        if (!e.inicioLeitor.empty()) s += " start \"" + mostraMarca(e.inicioLeitor) + "\"";
        if (!e.fimLeitor.empty()) s += " stop \"" + mostraMarca(e.fimLeitor) + "\"";
    }
    // When RFID is off its stored port and rate are left out, so their absence from the line does
    // not mean the columns are empty.
    s +=
        e.rfid ? "  RFID " + e.portaRfid + " " + std::to_string(e.baudRfid) + " bps" : "  RFID off";
    if (e.rfid && !e.inicioRfid.empty()) s += " start \"" + mostraMarca(e.inicioRfid) + "\"";
    if (e.rfid && !e.fimRfid.empty()) s += " stop \"" + mostraMarca(e.fimRfid) + "\"";
    s += "  labels " + e.resolucao;
    return s;
}

}  // namespace suitedb
