/*
 * Builds JSON payloads from query rows, sends them to the EcoTrace service over HTTP and records
 * the outcome as rows of a call log. A typical send turns a row into text through a field map,
 * logs in for a fresh token, has Chama choose the address and transport, and leaves the reply in
 * MSGRetorno; Tentativas repeats this while attempts throw. setSQLConexao must come first, because
 * credentials, resource addresses and log rows all depend on the connection it stores.
 * FIntegracao, FServico, MSGRetorno and the method and headers of http_ are shared by the steps,
 * so their order matters. Status errors carry two texts, a full one for the log and a short one
 * for the operator, and the page helpers produce the short one from an HTML body.
 */
#include "ecotrace/ecotrace_client.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "ecotrace/dados_para_json.h"
#include "platform/json/json_writer.h"
#include "platform/sys/encoding.h"
#include "platform/sys/station_log.h"
#include "platform/sys/text.h"

namespace ecotrace {

using Leitor = nlohmann::json;  // the JSON reader of replies

namespace {

using sys::trimmed;
using sys::upper;

constexpr const char* kEscalaFalhou =
    "Não foi possível fechar a Escala de Abate porque houve falha na comunicação! Por favor, "
    "contacte o Setor de TI!";
constexpr const char* kEnviadoAutenticacao =
    "Não foi possível autenticar o serviço. Verifique as credenciais cadastradas. ";
constexpr const char* kGeracaoJSON = "Problema com a geração do JSON em ";

// A reply parsed as a JSON object, or nothing. Of a name given twice in one object the
// reader keeps the last; `repetido`, when asked for, gets the first name that repeats
// (at any depth, as the reader unescaped it): a reply that says two things is neither.
std::optional<Leitor> objeto(const std::string& texto,
                             std::optional<std::string>* repetido = nullptr) {
    // One set of names for each object still open, innermost last. A name therefore repeats only
    // within its own object: {"a":{"b":1},"b":2} has no repeat, while {"a":1,"a":2} gives "a".
    std::vector<std::set<std::string>> abertos;
    std::optional<std::string> primeiro;
    const Leitor::parser_callback_t nomes = [&](int, Leitor::parse_event_t evento, Leitor& v) {
        using E = Leitor::parse_event_t;
        if (evento == E::object_start) {
            abertos.emplace_back();
        } else if (evento == E::object_end) {
            if (!abertos.empty()) abertos.pop_back();
        } else if (evento == E::key && !abertos.empty()) {
            const std::string nome = v.get<std::string>();
            if (!abertos.back().insert(nome).second && !primeiro) primeiro = nome;
        }
        // The callback only observes. Returning false would drop the value from the parsed
        // document.
        return true;
    };
    // With exceptions off, malformed text comes back as a discarded value, which the next line
    // turns into nothing along with arrays and bare values.
    const Leitor j = Leitor::parse(texto, nomes, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    if (repetido) *repetido = primeiro;
    return j;
}

// What the call log adds to the message of a reply whose names repeat.
std::string ambigua(const std::string& nome) {
    return "resposta ambígua: o nome \"" + nome + "\" aparece mais de uma vez no mesmo objeto";
}

// A member as text: a string as it is, anything else as its JSON text.
std::string comoTexto(const Leitor& j) {
    return j.is_string() ? j.get<std::string>() : j.dump();
}

// The text of a status error's reply body: its "error", "message" (or, with `codigo`,
// "code") member, else nothing.
std::optional<std::string> textoDoCorpo(const std::string& corpo, bool codigo) {
    const auto j = objeto(corpo);
    if (!j) return std::nullopt;
    // The first member present wins, in this order, even when its value is not a string. Without
    // `codigo` the list ends in a null pointer, which stops the loop before it is used as a name.
    for (const char* membro : {"error", "message", codigo ? "code" : nullptr}) {
        if (!membro) break;
        if (j->contains(membro)) return comoTexto((*j)[membro]);
    }
    return std::nullopt;
}

std::string agora() {
    const std::time_t t = std::time(nullptr);
    std::tm l{};
    localtime_r(&t, &l);
    // Local time of the station as day/month/year, two spaces and the time, for example
    // "05/03/2024  14:07:09". tm_mon counts from 0 and tm_year from 1900, hence the additions.
    char b[80];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d  %02d:%02d:%02d", l.tm_mday, l.tm_mon + 1,
                  l.tm_year + 1900, l.tm_hour, l.tm_min, l.tm_sec);
    return b;
}

// The token of a login reply, or a failed login saying what the reply lacked. A token
// goes into a request header: one with a control character (a line break would add
// headers of its own) is a failed login.
std::string token(const std::string& corpo) {
    // The checks go from the least to the most specific, so the message names the first thing
    // wrong: blank, not an object, a repeated name, then no usable token. Each failure is an
    // exception, which the login methods either pass on or log.
    if (trimmed(corpo).empty()) throw std::runtime_error("Autenticação falhou: resposta vazia");
    std::optional<std::string> repetido;
    const auto j = objeto(corpo, &repetido);
    if (!j) throw std::runtime_error("Autenticação falhou: a resposta não é um objeto JSON");
    if (repetido) throw std::runtime_error("Autenticação falhou: " + ambigua(*repetido));
    const auto it = j->find("token");
    if (it == j->end() || !it->is_string() || it->get<std::string>().empty())
        throw std::runtime_error("Autenticação falhou: resposta sem token");
    std::string t = it->get<std::string>();
    // The cast to unsigned matters where char is signed: the bytes of an accented UTF-8 letter
    // would be negative there, compare below the space and be refused as control characters.
    for (const char c : t)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f')
            throw std::runtime_error(
                "Autenticação falhou: o token recebido contém caracteres de controle");
    return t;
}

// What a status error says when its body says nothing: the status, and where a
// redirect pointed (nothing is followed).
std::string semTexto(const http::StatusError& e) {
    return e.redirectedTo.empty() ? std::string(e.what()) + " sem mensagem" : e.what();
}

// The text of a status error's reply, for the call log and for the operator: the
// body's own message, else the body, else the status (and where a redirect pointed).
// A body that is no JSON object (an error page of a proxy or a server) is kept whole
// in the log; the operator reads its status and first words.
struct TextoDoStatus {
    std::string log, tela;
};
TextoDoStatus textoDoStatus(const http::StatusError& e, bool codigo) {
    const std::string corpo = sys::validText(e.body);
    // Equal texts tell lancaStatus that a plain exception is enough; only a body that is not a
    // JSON object can make the two differ.
    auto igual = [](const std::string& t) { return TextoDoStatus{t, t}; };
    // A redirect is reported before its body is looked at, so the operator sees where it pointed
    // and not the text of the redirect page.
    if (!e.redirectedTo.empty()) return igual(semTexto(e));
    if (auto t = textoDoCorpo(corpo, codigo)) return igual(*t);
    if (trimmed(corpo).empty()) return igual(semTexto(e));
    // A JSON object with none of the known members is short structured data, not a page, so log
    // and operator both get it whole.
    if (objeto(corpo)) return igual(corpo);
    const std::string resumo = ResumoDaPagina(corpo, e.status);
    return {corpo, "HTTP " + std::to_string(e.status) +
                       (resumo.empty() ? " sem mensagem" : " – " + resumo)};
}

// Raises the failure of a status error, prefixed.
[[noreturn]] void lancaStatus(const std::string& prefixo, const TextoDoStatus& t) {
    // FalhaComPagina carries the operator's text as its message and the whole body beside it, and
    // TextoParaLog later picks the second. Both get the same prefix, so the log row and the screen
    // can be matched.
    if (t.log == t.tela) throw std::runtime_error(prefixo + t.tela);
    throw FalhaComPagina(prefixo + t.tela, prefixo + t.log);
}

// Only the success the service defines is one: true (or its text, in any case).
bool sucesso(const Leitor& v) {
    // A number does not count, not even 1, and neither does the text "1"; "true", "True" and
    // "TRUE" do.
    if (v.is_boolean()) return v.get<bool>();
    return v.is_string() && sys::upper(v.get<std::string>()) == "TRUE";
}

// A member of a reply document, or a failed attempt that names it: a library's own
// message must not reach the operator.
const Leitor& membro(const Leitor& j, const char* nome) {
    if (!j.is_object() || !j.contains(nome))
        throw std::runtime_error(std::string("resposta sem \"") + nome + "\"");
    // The reference points into `j`, so the document has to outlive whatever uses the result.
    return j.at(nome);
}

// How much of a sent text, reply or message one call-log row keeps.
constexpr std::size_t kLimiteLinhaLog = std::size_t{8} * 1024;

// Every \uXXXX escape becomes the character of its low byte.
std::string ReplaceHexToString(const std::string& texto) {
    std::string out;
    for (std::size_t i = 0; i < texto.size();) {
        // The test i + 5 < size makes sure that all six characters of the escape exist. An escape
        // cut short, or one with a character that is not a hexadecimal digit, is copied unchanged,
        // one character at a time.
        bool escape = texto[i] == '\\' && i + 5 < texto.size() && texto[i + 1] == 'u';
        for (std::size_t k = i + 2; escape && k < i + 6; ++k)
            escape = std::isxdigit(static_cast<unsigned char>(texto[k])) != 0;
        if (escape) {
            const unsigned baixo =
                static_cast<unsigned>(std::stoul(texto.substr(i + 4, 2), nullptr, 16));
            if (baixo < 0x80) {
                out += static_cast<char>(baixo);
            } else {
                out += static_cast<char>(0xC0 | (baixo >> 6));
                out += static_cast<char>(0x80 | (baixo & 0x3F));
            }
            i += 6;
            continue;
        }
        out += texto[i++];
    }
    return out;
}

}  // namespace

// Turns a failure into the wording shown and logged. Transport errors pass unchanged and are
// tested first, so that the "socket error" rewrite below, which ignores case, applies only to
// other exceptions.
std::string TextoDoErro(const std::exception& e) {
    // The transport says which way it failed, in the plant's words already.
    if (dynamic_cast<const http::TransportError*>(&e)) return e.what();
    std::string m = e.what();
    if (upper(m).find("SOCKET ERROR") != std::string::npos)
        return "Socket Error - Servidor não Localizado";
    return m;
}

namespace {

// An ASCII lower-case copy: tag names and the page's markers are found in it.
std::string minusculas(std::string_view t) {
    // Changes byte by byte and keeps the length, so a position found in the copy is also valid in
    // the original. textoDaPagina and ResumoDaPagina both depend on this when they search the copy
    // and cut from the page.
    std::string m(t);
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return m;
}

// The character of a common entity at `i` ("&amp;", "&#39;"), and its length.
std::optional<std::pair<char, std::size_t>> entidade(std::string_view baixa, std::size_t i) {
    // Expects lower-cased text, since the names here are lower case. The non-breaking spaces map
    // to a plain space, which the caller folds into the surrounding run; an entity not listed
    // yields nothing and its "&" is copied as ordinary text.
    static constexpr std::pair<std::string_view, char> kNomes[] = {
        {"&amp;", '&'},   {"&lt;", '<'},   {"&gt;", '>'},   {"&quot;", '"'},
        {"&apos;", '\''}, {"&#39;", '\''}, {"&nbsp;", ' '}, {"&#160;", ' '}};
    for (const auto& [nome, c] : kNomes)
        if (baixa.compare(i, nome.size(), nome) == 0) return std::pair{c, nome.size()};
    return std::nullopt;
}

// The text a person reads of a page: tags dropped with what scripts, styles and
// comments hold, the common entities read, every run of spaces one space.
std::string textoDaPagina(std::string_view p) {
    // Walks the page once: the lower-cased copy serves for finding markers and the original
    // supplies the characters, so the result keeps its capitals.
    const std::string baixa = minusculas(p);
    std::string out;
    // Adds a space only after something that is not a space. Tags, comments and white space all go
    // through here, so "<p>a</p>  <p>b</p>" becomes "a b" and the text cannot begin with a space.
    auto separa = [&] {
        if (!out.empty() && out.back() != ' ') out += ' ';
    };
    std::size_t i = 0;
    // Moves `i` just past the next marker, or to the end of the page when there is none. A page
    // cut off inside a tag, comment or script therefore ends the loop instead of spilling markup
    // into the summary.
    auto pulaAte = [&](std::string_view marca, std::size_t de) {
        const auto f = baixa.find(marca, de);
        i = f == std::string::npos ? p.size() : f + marca.size();
    };
    while (i < p.size()) {
        const char c = p[i];
        if (c == '<' && baixa.compare(i, 4, "<!--") == 0) {
            pulaAte("-->", i + 4);
            separa();
            continue;
        }
        std::size_t k = i + 1;
        // Steps over the sign of a closing tag, a declaration or a processing instruction, so
        // "</p>", "<!DOCTYPE" and "<?xml" count as tags too. A "<" not followed by a letter, as in
        // "a < 5", stays text.
        if (c == '<' && k < p.size() && (p[k] == '/' || p[k] == '!' || p[k] == '?')) ++k;
        if (c == '<' && k < p.size() && std::isalpha(static_cast<unsigned char>(p[k]))) {
            std::size_t fimNome = k;
            while (fimNome < p.size() && std::isalnum(static_cast<unsigned char>(p[fimNome])))
                ++fimNome;
            const std::string nome = baixa.substr(k, fimNome - k);
            pulaAte(">", fimNome);
            // `k` is the start of the name, so p[k - 1] is "<" only for an opening tag and "/" for
            // a closing one. Only the opening tag has content to skip: first to its closing tag,
            // then past that tag's ">". Without the test a stray "</script>" would swallow the
            // text after it.
            if ((nome == "script" || nome == "style") && p[k - 1] == '<') {
                pulaAte("</" + nome, i);
                pulaAte(">", i);
            }
            separa();
            continue;
        }
        if (const auto e = c == '&' ? entidade(baixa, i) : std::nullopt) {
            if (e->first == ' ')
                separa();
            else
                out += e->first;
            i += e->second;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)))
            separa();
        else
            out += c;
        ++i;
    }
    // White space or a tag at the end of the page may have left one trailing space.
    return std::string(trimmed(out));
}

// Splits at single spaces. min() turns "not found" into the end of the text, so the last word is
// taken as well, and the test fim > i drops the empty pieces that consecutive spaces would give.
std::vector<std::string> palavras(const std::string& texto) {
    std::vector<std::string> p;
    for (std::size_t i = 0; i < texto.size();) {
        const auto fim = std::min(texto.find(' ', i), texto.size());
        if (fim > i) p.push_back(texto.substr(i, fim - i));
        i = fim + 1;
    }
    return p;
}

// A leading word that only repeats what "HTTP <status>" says already.
bool soStatus(const std::string& palavra, long status) {
    // Avoids lines such as "HTTP 502 – 502 Bad Gateway". With status 502, the words "HTTP/1.1",
    // "502" and "-" are all skipped, and "Bad" ends the skipping because the caller stops at the
    // first word that says something.
    const std::string m = minusculas(palavra);
    return m == "http" || m == "status" || m.rfind("http/", 0) == 0 ||
           (status > 0 && m == std::to_string(status)) || m == "-" || m == ":" || m == "|" ||
           m == "–" || m == "—";
}

// What of a page the operator's line holds.
constexpr std::size_t kPalavrasDaPagina = 8;
// Counted in bytes, so accented text reaches the limit with fewer letters.
constexpr std::size_t kLetrasDaPagina = 80;

}  // namespace

// Prefers the page's title to its text, drops leading words that repeat the status, and keeps a
// few words of the rest. A page titled "502 Bad Gateway" with more text below it gives "Bad
// Gateway …" for status 502; a page with nothing to say gives an empty text, which the caller
// replaces with its own wording.
std::string ResumoDaPagina(const std::string& pagina, long status) {
    const std::string texto = textoDaPagina(pagina);
    const std::string baixa = minusculas(pagina);
    std::string titulo;
    if (const auto t = baixa.find("<title"); t != std::string::npos) {
        const auto abre = baixa.find('>', t);
        const auto fecha = baixa.find("</title", t);
        // The title counts only when its opening tag ends before its closing tag begins; otherwise
        // the length computed for the cut would wrap around.
        if (abre != std::string::npos && fecha != std::string::npos && abre < fecha)
            titulo = textoDaPagina(std::string_view(pagina).substr(abre + 1, fecha - abre - 1));
    }
    std::vector<std::string> p = palavras(titulo.empty() ? texto : titulo);
    std::size_t primeira = 0;
    while (primeira < p.size() && soStatus(p[primeira], status)) ++primeira;
    if (primeira == p.size() && !titulo.empty()) {
        // A title that only gives the status: the page's text says more.
        titulo.clear();
        // Clearing the title above also matters further down: the ellipsis test compares title and
        // text only while a title is in use.
        p = palavras(texto);
        primeira = 0;
        while (primeira < p.size() && soStatus(p[primeira], status)) ++primeira;
    }
    std::string resumo;
    std::size_t k = primeira;
    for (; k < p.size() && k - primeira < kPalavrasDaPagina; ++k) {
        // The first word is taken whatever its length, so a page whose only word is very long
        // still gives a summary. Later words must fit together with their space, which means only
        // that first word can exceed the limit and reach the cut below.
        if (!resumo.empty() && resumo.size() + 1 + p[k].size() > kLetrasDaPagina) break;
        resumo += (resumo.empty() ? "" : " ") + p[k];
    }
    // Tells whether something was left out: words beyond the limits, or page text longer than the
    // title that was used in its place.
    bool mais = k < p.size() || (!titulo.empty() && texto.size() > titulo.size());
    if (resumo.size() > kLetrasDaPagina) {
        // Steps back while the byte at the cut is a UTF-8 continuation byte, so no character is
        // split. For "a" followed by forty "é" (81 bytes), byte 80 is the second half of the last
        // letter, so the cut moves to 79 and leaves thirty-nine of them.
        std::size_t corte = kLetrasDaPagina;
        while (corte > 0 && (static_cast<unsigned char>(resumo[corte]) & 0xC0) == 0x80) --corte;
        resumo.resize(corte);
        mais = true;
    }
    return resumo.empty() ? resumo : mais ? resumo + " …" : resumo;
}

// Counterpart of lancaStatus: gives the full page where the exception carries one, and the
// ordinary message otherwise. Use it for log rows, and what() for text meant for the operator.
std::string TextoParaLog(const std::exception& e) {
    if (const auto* p = dynamic_cast<const FalhaComPagina*>(&e)) return p->log;
    return e.what();
}

// Both arguments are ignored. The limits apply to http_ alone; the two REST calls create clients
// of their own.
TFMXEcoTrace::TFMXEcoTrace(const std::string&, int) {
    http_.connectTimeoutMs = kConexaoEcoTraceMs;
    http_.readTimeoutMs = kSilencioEcoTraceMs;
}

void TFMXEcoTrace::setSQLConexao(db::Connection& conexao) {
    // Setting the same connection again keeps the existing resource object; another connection
    // replaces it. Only the address of the connection is stored, so it must outlive this object's
    // use of it.
    if (SQLConexao == &conexao && FRecursoAPI) return;
    SQLConexao = &conexao;
    FRecursoAPI = std::make_unique<TFMXRecursosAPI>(conexao, "ECOTRACE", IdApiIntegracao);
}

std::string TFMXEcoTrace::MontaJSONErro(const std::string& texto) {
    // Masked before it is escaped: the writer escapes "=" and ":", which the mask reads.
    return "{\"msg\":" + json::quoted(sys::withoutSecrets(texto)) + ",\"success\":false}";
}

TFMXEcoTrace::PedidoLogin TFMXEcoTrace::MontaLogin() {
    // Replaces the whole header list, which also removes the x-access-token that an earlier
    // request left on the shared client.
    http_.headers = {{"Cache-Control", "no-cache"}, {"Content-Type", "application/json"}};
    TFMXAutenticacao a(*SQLConexao, CodigoEmpresaAutenticacao, "ECOTRACE", 0);
    json::Node corpo = json::Node::object();
    corpo.put("cnpj", json::Node::text(a.CNPJ));
    corpo.put("email", json::Node::text(a.EMAIL));
    corpo.put("password", json::Node::text(a.SENHA));
    return {a.BASEURL + "/Ecotrace/Autenticacao", corpo.write()};
}

// Makes one login attempt and throws when it fails, leaving retries to the caller. Credentials are
// read before the try block, so a database error there keeps its own text instead of being
// presented as a refused login.
std::string TFMXEcoTrace::AutenticacaoExceptionEcoTraceMETODO() {
    const PedidoLogin pedido = MontaLogin();
    http::Response r;
    try {
        r = http_.send("POST", pedido.url, pedido.corpo);
    } catch (const http::StatusError& e) {
        const std::string texto = sys::validText(e.body);
        // The service's own message goes out as it stands, without the prefix. Redirects and
        // bodies without such a message continue to lancaStatus, which always throws, so `r` holds
        // a reply once the try block is left normally.
        if (e.redirectedTo.empty())
            if (auto t = textoDoCorpo(texto, false)) throw std::runtime_error(*t);
        lancaStatus("Autenticação falhou: ", textoDoStatus(e, false));
    } catch (const std::exception& e) {
        throw std::runtime_error("Autenticação falhou: " + TextoDoErro(e));
    }
    return token(sys::validText(r.body));
}

// The login for callers that test for an empty token. It retries by itself, logs each failed
// attempt and returns "" when all fail; only an error while reading the credentials, before the
// loop, still reaches the caller as an exception.
std::string TFMXEcoTrace::AutenticacaoEcoTraceMETODO() {
    const PedidoLogin pedido = MontaLogin();
    for (int tentativa = 0; tentativa < kTentativasEcoTrace; ++tentativa) {
        std::string erro;
        try {
            return token(sys::validText(http_.send("POST", pedido.url, pedido.corpo).body));
        } catch (const http::StatusError& e) {
            // The result goes only to the log, so the full text is taken and not the operator's
            // summary.
            erro = textoDoStatus(e, false).log;
        } catch (const std::exception& e) {
            erro = TextoDoErro(e);
        }
        GravaLogEcoTrace(
            kEnviadoAutenticacao,
            "{\"msg\": " + json::quoted(sys::withoutSecrets(erro)) + ", \"success\": false}");
    }
    return std::string();
}

// Login for the sequence query: it reads the credentials under IdApiIntegracao, where MontaLogin
// passes 0, sends no "cnpj", and uses another path. The token it returns passes the same checks as
// the other login's.
std::string TFMXEcoTrace::AutenticacaoExceptionEcoTraceMETODO_IA() {
    TFMXAutenticacao a(*SQLConexao, CodigoEmpresaAutenticacao, "ECOTRACE", IdApiIntegracao);
    json::Node corpo = json::Node::object();
    corpo.put("email", json::Node::text(a.EMAIL));
    corpo.put("password", json::Node::text(a.SENHA));
    http::Client rest;
    // A separate client leaves the method and headers of http_ untouched. Only the runBlocking
    // hook is taken over.
    rest.runBlocking = http_.runBlocking;
    rest.headers = {{"Content-Type", "application/json"}};
    http::Response r = rest.sendAny("POST", a.BASEURL + "/auth/get-token", corpo.write());
    r.body = sys::validText(r.body);
    if (r.status != 200) {
        const auto j = objeto(r.body);
        // The most telling source comes first: the redirect target, then a fixed text for an empty
        // body, then the reply's "message", then the raw body.
        const std::string mensagem = !r.redirectedTo.empty()
                                         ? "redirecionado para " + r.redirectedTo
                                     : r.body.empty()              ? " Erro desconhecido"
                                     : j && j->contains("message") ? comoTexto((*j)["message"])
                                                                   : r.body;
        throw std::runtime_error("Autenticação falhou. Código: " + std::to_string(r.status) +
                                 " Mensagem: " + mensagem);
    }
    return token(r.body);
}

// Returns true or throws; it does not return false. The caller must have set http_.method, and
// FIntegracao and FServico must already describe this call, as Chama arranges. `retorno` is
// assigned only when a reply arrives, so after an exception it still holds its earlier value.
bool TFMXEcoTrace::EnviaRequisicao(const std::string& tok, const std::string& payload,
                                   std::string& retorno) {
    // Set here and not earlier because the login replaces the headers of the same client.
    http_.headers = {{"Cache-Control", "no-cache"},
                     {"Content-type", "application/json"},
                     {"x-access-token", tok}};
    try {
        // Replies become valid text here, before anything stores or shows them.
        if (http_.method == "GET")
            retorno = sys::validText(http_.send("GET", FServico + "?" + payload).body);
        else
            retorno = sys::validText(http_.send(http_.method, FServico, payload).body);
        return true;
    } catch (const std::exception& e) {
        // Only the slaughter schedule puts its fixed sentence before the reason, separated by a
        // carriage return.
        const std::string prefixo =
            FIntegracao == TIntegracao::tiEscalaAbate ? std::string(kEscalaFalhou) + "\r" : "";
        if (const auto* s = dynamic_cast<const http::StatusError*>(&e))
            lancaStatus(prefixo, textoDoStatus(*s, true));
        throw std::runtime_error(prefixo + TextoDoErro(e));
    }
}

bool TFMXEcoTrace::EnviaRequisicaoREST(const std::string& tok, const std::string& consulta,
                                       std::string& retorno) {
    // The credentials row is read again here for its base address.
    TFMXAutenticacao a(*SQLConexao, CodigoEmpresaAutenticacao, "ECOTRACE", IdApiIntegracao);
    http::Client rest;
    rest.runBlocking = http_.runBlocking;
    // A resource that already holds a full address is used as it is; a relative one is appended to
    // the base address.
    const std::string url =
        (FServico.find("://") != std::string::npos ? FServico : a.BASEURL + FServico) + "?" +
        consulta;
    http::Response r = rest.sendAny("GET", url, "", tok);
    r.body = sys::validText(r.body);
    // Only 200 counts as success; other statuses, including the rest of the 2xx range, become an
    // exception with the code and the best message available.
    if (r.status == 200) {
        retorno = r.body;
        return true;
    }
    std::string mensagem = "Erro desconhecido";
    if (!r.redirectedTo.empty()) {
        mensagem = "redirecionado para " + r.redirectedTo;
    } else if (!r.body.empty()) {
        const auto j = objeto(r.body);
        mensagem = j && j->contains("message") ? comoTexto((*j)["message"]) : r.body;
    }
    throw std::runtime_error("O Serviço (" + FServico + ") falhou. Código: " +
                             std::to_string(r.status) + " Mensagem: " + mensagem);
}

void TFMXEcoTrace::GravaLogEcoTrace(const std::string& enviadoBruto,
                                    const std::string& retornoBruto) {
    // Every text reaches SQL as valid UTF-8 without NULs, so both engines keep the row.
    const std::string enviado = sys::validText(enviadoBruto);
    const std::string retorno = sys::validText(retornoBruto);
    // A blank reply or a missing connection leaves no row and raises nothing. Callers that want an
    // empty answer on record pass it through RespostaParaLog first.
    if (trimmed(retorno).empty() || !SQLConexao || !FRecursoAPI) return;
    db::Connection& c = *SQLConexao;
    // Read once, before anything runs, so that opening the savepoint, releasing it and rolling it
    // back all follow the same decision.
    const bool emTransacao = c.inTransaction();
    try {
        std::optional<std::string> repetido;
        const auto j = objeto(retorno, &repetido);
        // A reply without "success", with anything but true there, or with a name given
        // twice in one object (the reader would take the last), is no success.
        const bool executada = j && !repetido && j->contains("success") && sucesso((*j)["success"]);
        const std::string situacao = executada ? "Executada" : "Falha na Execução";
        // Without a "msg" member the whole reply serves as the message, which also covers replies
        // that are not JSON.
        std::string mensagem = j && j->contains("msg") ? comoTexto((*j)["msg"]) : retorno;
        if (repetido) mensagem += (trimmed(mensagem).empty() ? "" : " – ") + ambigua(*repetido);
        if (FIntegracao == TIntegracao::tiCodigoDeBarra && executada)
            mensagem = "Código Solicitado com Sucesso";
        LinhaLog linha;
        linha.recurso = FRecursoAPI->ULTIMOIDINTEGRACAO;
        linha.datahora = agora();
        // Bar code requests are identified by the labels MontaConsultaCodigoBarras prepared,
        // joined as "Sequência: 12 Banda: 1 Lote: 7"; the other integrations use the identifier
        // set on the object.
        linha.identificador = FIntegracao == TIntegracao::tiCodigoDeBarra
                                  ? SeqCodBarras + BandaCodBarras + LoteCodBarras
                                  : Identificador;
        linha.situacao = situacao;
        // The row keeps what a person can read, its secrets masked by the station log's
        // rule (a masked document is still one); a cut reply is no JSON any more.
        linha.envio = sys::truncated(sys::withoutSecrets(enviado), kLimiteLinhaLog);
        // Secrets are masked before the length is tested, because masking can change it. A reply
        // above 8192 bytes, or one that is not an object, leaves `retorno` unset and survives only
        // in the shortened message.
        const std::string semSegredos = sys::withoutSecrets(retorno);
        if (j && semSegredos.size() <= kLimiteLinhaLog) linha.retorno = semSegredos;
        linha.mensagem = sys::truncated(sys::withoutSecrets(mensagem), kLimiteLinhaLog);
        // Goes to the station's log before the database insert, so the outcome is noted even when
        // the row cannot be written.
        sys::logEvent(executada ? sys::EventLevel::Info : sys::EventLevel::Warning, {},
                      "EcoTrace " + linha.identificador + ": " + situacao + " - " + linha.mensagem);
        // A failed log write must not spoil the caller's transaction: it runs in a savepoint.
        try {
            if (emTransacao) c.execute("SAVEPOINT log_ecotrace");
            InsereLog(c, linha);
            if (emTransacao) c.execute("RELEASE SAVEPOINT log_ecotrace");
        } catch (...) {
            // Marks the row as not stored before attempting the rollback, so the mark holds even
            // if the rollback fails as well. Rolling back to the savepoint undoes only the insert
            // and keeps the caller's earlier work.
            linha.gravada = false;
            try {
                if (emTransacao) c.execute("ROLLBACK TO SAVEPOINT log_ecotrace");
            } catch (...) {
            }
        }
        // Kept also when its write failed: a caller that ends without the row writes it again.
        if (emTransacao) linhasNaTransacao.push_back(std::move(linha));
    } catch (...) {
        // The call goes on without its row.
    }
}

// The insert is a database function called through a SELECT, so opening the query is what writes
// the row. Errors are raised to the caller; GravaLogEcoTrace catches them and undoes the
// savepoint.
void InsereLog(db::Connection& c, const LinhaLog& linha) {
    db::Query q(c,
                "SELECT velta_mat.pkg_integracao_log_inserir_log_ecotrace(:id_integracao_recurso, "
                ":datahora, "
                ":identificador, :chave, :situacao, :json_envio, :json_retorno, :mensagem_retorno) "
                "FROM dual");
    q.param("id_integracao_recurso").setInteger(linha.recurso);
    q.param("datahora").setText(linha.datahora);
    q.param("identificador").setText(linha.identificador);
    q.param("chave").setInteger(linha.recurso);
    q.param("situacao").setText(linha.situacao);
    q.param("json_envio").setText(linha.envio);
    q.param("json_retorno").setText(linha.retorno.value_or(""));
    // A reply that was not kept is bound through clear(), which has to come after the line above,
    // since that one sets a text.
    if (!linha.retorno) q.param("json_retorno").clear();
    q.param("mensagem_retorno").setText(linha.mensagem);
    q.open();
}

std::string TFMXEcoTrace::RespostaParaLog() const {
    // An answer with nothing in it is still an attempt on record, and no success.
    return trimmed(MSGRetorno).empty() ? MontaJSONErro("resposta vazia") : MSGRetorno;
}

// Looks up the address for an integration. Some callers discard the result and call it only for
// its effect on FRecursoAPI, the object from which a log row takes ULTIMOIDINTEGRACAO, so the
// lookup goes before anything is logged.
std::string TFMXEcoTrace::Recurso(TIntegracao tipo) {
    switch (tipo) {
        case TIntegracao::tiCorrelacionamento:
            return FRecursoAPI->EnviaCorrelacionamentoAbate();
        case TIntegracao::tiClassificacaoAbate:
            return FRecursoAPI->EnviaClassificacaoAbate();
        case TIntegracao::tiCodigoDeBarra:
            return FRecursoAPI->SolicitaCodigoBarras();
        case TIntegracao::tiPesoResgate:
            return FRecursoAPI->AtualizaPesoResgate();
        case TIntegracao::tiEscalaAbate:
            return FRecursoAPI->EscalaAbate();
        case TIntegracao::tiCancelaPeso:
            return FRecursoAPI->CancelaPeso();
        case TIntegracao::tiCancelaPesoMorto:
            return FRecursoAPI->CancelaPesoMorto();
        case TIntegracao::tiAtualizaPeso:
            return FRecursoAPI->AtualizaPeso();
        case TIntegracao::tiConsultaSequencialIA:
            return FRecursoAPI->ConsultaSequencialIA();
    }
    return "";
}

// Joins the shared state for one request: the kind, its address, and the reply in MSGRetorno. The
// sequence query goes through the REST client with `payload` as its query string, and cancelling a
// dead weight sends an empty body whatever was passed.
bool TFMXEcoTrace::Chama(TIntegracao tipo, const std::string& tok, const std::string& payload) {
    FIntegracao = tipo;
    FServico = Recurso(tipo);
    if (tipo == TIntegracao::tiConsultaSequencialIA)
        return EnviaRequisicaoREST(tok, payload, MSGRetorno);
    return EnviaRequisicao(tok, tipo == TIntegracao::tiCancelaPesoMorto ? "" : payload, MSGRetorno);
}

// Logs in and sends until one attempt ends without an exception, with a new token each time. The
// reply's "success" does not influence the loop: it decides only how GravaLogEcoTrace classifies
// the row. With `lanca` the last failure is raised; otherwise the result is false.
bool TFMXEcoTrace::Tentativas(TIntegracao tipo, const std::string& payload, bool lanca) {
    std::string ultimo;
    for (int tentativa = 0; tentativa < kTentativasEcoTrace; ++tentativa) {
        // The hook receives the attempt number counted from 1.
        if (aoTentar) aoTentar(tentativa + 1);
        try {
            const std::string tok = AutenticacaoExceptionEcoTraceMETODO();
            Chama(tipo, tok, payload);
            // A failed insert is swallowed inside the log method, so it cannot make an accepted
            // request go out a second time.
            GravaLogEcoTrace(payload, RespostaParaLog());
            return true;
        } catch (const std::exception& e) {
            ultimo = e.what();
            // The login can fail before Chama has set the kind, and the log row depends on it for
            // its identifier.
            FIntegracao = tipo;
            GravaLogEcoTrace(payload, MontaJSONErro(TextoParaLog(e)));
        }
    }
    // What the caller shows the operator: never a secret a reply echoed.
    if (lanca) throw std::runtime_error(sys::withoutSecrets(ultimo));
    return false;
}

void TFMXEcoTrace::FalhaPayload(const std::string& rotulo, bool sucessoTexto,
                                const std::string& motivo) {
    // The motive goes in escaped as JSON; the rest is the fixed text the plant knows.
    std::string escapado;
    if (!motivo.empty()) {
        escapado = json::quoted(motivo);
        // quoted() returns the text between quotes; dropping the first and last character lets the
        // escaped motive sit inside the string built below, after ": ".
        escapado = ": " + escapado.substr(1, escapado.size() - 2);
    }
    // The two endings differ only in whether "success" is the text "false" or the boolean.
    // sucesso() treats both as failure, so the row is classified the same either way.
    GravaLogEcoTrace(kGeracaoJSON + rotulo,
                     "{\"msg\":\"Não foi possível gerar o JSON em " + rotulo + escapado +
                         (sucessoTexto ? ".\",\"success\":\"false\"}" : ".\",\"success\":false}"));
}

bool TFMXEcoTrace::EnviaCorrelacionamentoAbateEcotraceMETODO(db::Query& dados) {
    std::string payload;
    try {
        FIntegracao = TIntegracao::tiCorrelacionamento;
        FRecursoAPI->EnviaCorrelacionamentoAbate();
        http_.method = "POST";
        // A value that cannot be read as its map type raises here. The handler logs it and returns
        // false, so nothing is sent.
        payload = RegistroParaJSON(&dados, MapaCorrelacionamento());
    } catch (const std::exception& e) {
        GravaLogEcoTrace(
            std::string(kGeracaoJSON) + "EnviaCorrelacionamentoAbateMETODO",
            "{\"msg\":" + json::quoted(sys::withoutSecrets(e.what())) + ",\"success\":\"false\"}");
        return false;
    }
    // A query without a row has nothing to correlate: an object of nulls would be
    // taken by the service as a correlation.
    if (payload.empty() || dados.eof()) {
        FalhaPayload("EnviaCorrelacionamentoAbateMETODO", true, dados.eof() ? MotivoSemDados : "");
        return false;
    }
    // Raises the last failure after all attempts, so a caller has to expect an exception as well
    // as false.
    return Tentativas(TIntegracao::tiCorrelacionamento, payload, true);
}

// Sends one request per row, starting at the cursor's current row and not at the first. One row's
// failed sends do not stop the others, and the result is true when at least one went through.
bool TFMXEcoTrace::EnviaClassificaoAbateEcotraceMETODO(db::Query* dados) {
    if (!dados) return false;
    FIntegracao = TIntegracao::tiClassificacaoAbate;
    FRecursoAPI->EnviaClassificacaoAbate();
    http_.method = "POST";
    bool algum = false;
    for (; !dados->eof(); dados->next()) {
        const std::string payload = RegistroParaJSON(dados, MapaClassificacaoAbate());
        if (payload.empty() || payload == "[]") {
            FRecursoAPI->EnviaClassificacaoAbate();
            FalhaPayload("EnviaClassificacaoAbateMETODO", false);
            continue;
        }
        // The call stands before the "||" on purpose: the other way round, the first success would
        // short-circuit the expression and the remaining rows would not be sent.
        algum = Tentativas(TIntegracao::tiClassificacaoAbate, payload, false) || algum;
    }
    return algum;
}

bool TFMXEcoTrace::CancelaPesoEcotraceMETODO(db::Query& dados) {
    // The last row is the one cancelled.
    for (dados.first(); dados.recordCount() > 0 && dados.recNo() + 1 < dados.recordCount();)
        dados.next();
    return EnviaRegistro(TIntegracao::tiCancelaPeso, MapaCancelaPeso(), "CancelaPesoMETODO", dados);
}

// Sends once, without a row or a payload. Retries happen only within the login, whose empty token
// means failure; an error in the request itself passes to the caller as an exception.
bool TFMXEcoTrace::CancelaPesoMortoEcotraceMETODO() {
    FIntegracao = TIntegracao::tiCancelaPesoMorto;
    FRecursoAPI->CancelaPesoMorto();
    http_.method = "POST";
    const std::string tok = AutenticacaoEcoTraceMETODO();
    if (tok.empty()) {
        GravaLogEcoTrace("Problema com a geração do Token", MSGRetorno);
        return false;
    }
    return Chama(TIntegracao::tiCancelaPesoMorto, tok, "");
}

// Common path of the sends that carry a single row: weight cancellation, weight update and rescue
// weight. It uses the row under the cursor, so the caller positions the query first, and exhausted
// attempts return false instead of raising. `rotulo` appears only in the log row of an empty
// payload.
bool TFMXEcoTrace::EnviaRegistro(TIntegracao tipo, const Mapa& mapa, const std::string& rotulo,
                                 db::Query& dados) {
    FIntegracao = tipo;
    Recurso(tipo);
    http_.method = "POST";
    const std::string payload = RegistroParaJSON(&dados, mapa);
    if (payload.empty()) {
        FalhaPayload(rotulo, false);
        return false;
    }
    return Tentativas(tipo, payload, false);
}

bool TFMXEcoTrace::AtualizaPesoResgateEcotraceMETODO(db::Query& dados) {
    return EnviaRegistro(TIntegracao::tiPesoResgate, MapaPesoResgate(), "AtualizaPesoResgateMETODO",
                         dados);
}

bool TFMXEcoTrace::AtualizaPesoEcotraceMETODO(db::Query& dados) {
    // The weight update logs under the rescue update's label, as the suite did.
    return EnviaRegistro(TIntegracao::tiAtualizaPeso, MapaAtualizaPeso(),
                         "AtualizaPesoResgateMETODO", dados);
}

std::string TFMXEcoTrace::MontaConsultaCodigoBarras(const std::string& payload) {
    FServico = FRecursoAPI->SolicitaCodigoBarras();
    // The values are read back from the JSON the field map produced, so the query string uses the
    // same conversions as the other payloads. Text that does not parse is not an object, and
    // membro() then raises for the first name.
    const Leitor j = Leitor::parse(payload, nullptr, false);
    auto texto = [&](const char* nome) {
        const Leitor& v = membro(j, nome);
        return v.is_null() ? std::string("null") : comoTexto(v);
    };
    const std::string data = texto("in_dt_abate"), seq = texto("in_nr_sequencial"),
                      lote = texto("in_nr_lote_abate"), lado = texto("in_nr_lado");
    // Kept on the object for GravaLogEcoTrace, which builds the log identifier from these three
    // labels.
    SeqCodBarras = "Sequência: " + seq;
    LoteCodBarras = " Lote: " + lote;
    BandaCodBarras = " Banda: " + lado;
    return "in_dt_abate=" + data + "&in_nr_sequencial=" + seq + "&in_nr_lote_abate=" + lote +
           "&in_nr_lado=" + lado;
}

// Validates the reply and stores its bar code as one row. Any missing required member raises
// before execute(), so nothing is inserted from an incomplete reply, and the caller treats that as
// a failed attempt.
void TFMXEcoTrace::GravaCodigoBarras(const std::string& retorno,
                                     const db::Value& idCarcacaPesagem) {
    std::optional<std::string> repetido;
    const auto r = objeto(retorno, &repetido);
    if (!r)
        throw std::runtime_error(trimmed(retorno).empty() ? "resposta vazia"
                                                          : "a resposta não é um objeto JSON");
    if (repetido) throw std::runtime_error(ambigua(*repetido));
    const Leitor& msg = membro(*r, "msg");
    // The document may arrive as an object or as JSON text inside a string; both forms end up as
    // the same object. A string that does not parse is caught by the next check.
    const Leitor doc =
        msg.is_string() ? Leitor::parse(msg.get<std::string>(), nullptr, false) : msg;
    if (!doc.is_object()) throw std::runtime_error("resposta com \"msg\" que não é um documento");
    auto campo = [&](const char* nome) { return comoTexto(membro(doc, nome)); };
    std::string data = campo("dt_abate");
    // Traced with "2024-03-15T00:00:00": the cut at "T" leaves "2024-03-15", the loop makes it
    // "2024/03/15", and the rearrangement gives "15/03/2024". A value without "T" is kept whole.
    data = data.substr(0, data.find('T'));
    for (char& ch : data)
        if (ch == '-') ch = '/';
    if (data.size() >= 10)
        data = data.substr(8, 2) + "/" + data.substr(5, 2) + "/" + data.substr(0, 4);
    db::Query q(*SQLConexao,
                "INSERT INTO VELTA_PEC.CARCACA_PESAGEM_ECOTRACE (ID_CARCACA_PESAGEM, CODIGO_BARRA, "
                "DATA_ABATE, SEQUENCIAL, "
                "NUMERO_LOTE_ABATE, TIPO_SELO, PESO_VIVO, PESO_CARCACA, PESO_PAGADORIA, "
                "NUMERO_LADO) VALUES "
                "(:ID, :CODIGO, :DATA, :SEQ, :LOTE, :SELO, :VIVO, :CARCACA, :PAGADORIA, :LADO)");
    // A null identifier, which the caller also passes when its query lacks the column, is stored
    // as 0.
    q.param("ID").setInteger(idCarcacaPesagem.isNull() ? 0 : idCarcacaPesagem.toInt());
    q.param("CODIGO").setText(campo("cod_barra"));
    // Puts the rearranged day back in year-month-day order for the parser, so "15/03/2024" is read
    // as "2024-03-15". The parameter is set only when the parse succeeds.
    if (const auto d =
            db::DateTime::parse(data.size() == 10 ? data.substr(6, 4) + "-" + data.substr(3, 2) +
                                                        "-" + data.substr(0, 2)
                                                  : ""))
        q.param("DATA").setDate(*d);
    q.param("SEQ").set(db::Value(campo("nr_sequencial")));
    q.param("LOTE").setText(campo("nr_lote_abate"));
    q.param("SELO").setText(campo("tipo_selo"));
    q.param("VIVO").set(db::Value(campo("pesoVivo")));
    // The one optional member: without a carcass weight the row gets 0, while the other members
    // read here are required.
    q.param("CARCACA").set(db::Value(doc.contains("pesoCarcaca") ? campo("pesoCarcaca") : "0"));
    q.param("PAGADORIA").set(db::Value(campo("pesoPagadoria")));
    q.param("LADO").set(db::Value(campo("nr_lado")));
    q.execute();
}

bool TFMXEcoTrace::SolicitaCodigoBarrasEcotraceMETODO(db::Query& dados) {
    bool algum = false;
    try {
        for (dados.first(); !dados.eof(); dados.next()) {
            const std::string payload = RegistroParaJSON(&dados, MapaCodigoBarras());
            if (payload.empty()) {
                FalhaPayload("SolicitaCodigoBarrasMETODO", false);
                continue;
            }
            // Storing the bar code is part of the attempt, so an unusable reply or a failed insert
            // leads to a new login and a new request, just like a failed call. The first row
            // stored ends the attempts for this carcass.
            for (int tentativa = 0; tentativa < kTentativasEcoTrace; ++tentativa) {
                std::string consulta;
                // Decides what the failure row shows as sent: the query while no reply had
                // arrived, or the reply itself when the call worked and storing it failed, so the
                // text that caused the problem is on record.
                bool respondeu = false;
                try {
                    const std::string tok = AutenticacaoExceptionEcoTraceMETODO();
                    http_.method = "GET";
                    consulta = MontaConsultaCodigoBarras(payload);
                    Chama(TIntegracao::tiCodigoDeBarra, tok, consulta);
                    respondeu = true;
                    GravaCodigoBarras(MSGRetorno, dados.hasField("ID_CARCACA_PESAGEM")
                                                      ? dados.value("ID_CARCACA_PESAGEM")
                                                      : db::Value());
                    // Logged only after the insert, so a request marked as successful has its bar
                    // code stored.
                    GravaLogEcoTrace(consulta, MSGRetorno);
                    algum = true;
                    break;
                } catch (const std::exception& e) {
                    FIntegracao = TIntegracao::tiCodigoDeBarra;
                    GravaLogEcoTrace(respondeu ? MSGRetorno : consulta,
                                     MontaJSONErro(TextoParaLog(e)));
                }
            }
        }
    } catch (const std::exception& e) {
        // Catches what fails outside the attempts, such as reading a row or converting it. The
        // remaining rows are abandoned, but `algum` still reports those already completed.
        GravaLogEcoTrace(
            "Ocorreu uma exceção na rotina de \"SolicitaCodigoBarrasEcotraceMETODO\". ",
            MontaJSONErro(e.what()));
    }
    return algum;
}

// Gathers all schedule rows into one JSON array and sends it as a single request, so the attempts
// repeat the whole schedule and not single rows.
bool TFMXEcoTrace::EscalaAbateEcotraceMETODO(db::Query& escala, db::Query& notas) {
    FIntegracao = TIntegracao::tiEscalaAbate;
    FRecursoAPI->EscalaAbate();
    http_.method = "POST";
    std::string texto;
    bool algum = false;
    for (escala.first(); !escala.eof(); escala.next()) {
        // Reads the invoices again for each schedule row, which works because the conversion
        // starts from the first row although the previous pass left the cursor after the last.
        // Each schedule object thus carries its own list.
        const std::string nf = DataSetParaJSONArray(&notas, MapaNotaFiscal());
        if (algum) texto += ",";
        texto += RegistroParaJSON(&escala, MapaEscalaAbate(), nf, true);
        algum = true;
    }
    if (!algum) {
        FalhaPayload("EscalaAbateEcotraceMETODO", false);
        return false;
    }
    // Escapes left by the JSON writer become plain characters before sending. Two rows A and B,
    // already joined by a comma, leave as "[A,B]".
    const std::string payload = "[" + ReplaceHexToString(trimmed(texto)) + "]";
    return Tentativas(TIntegracao::tiEscalaAbate, payload, false);
}

bool TFMXEcoTrace::ConsultaSequencialMETODO_IA(const db::DateTime& dataAbate,
                                               const std::string& sequencia, int banda,
                                               std::string& retorno) {
    FIntegracao = TIntegracao::tiConsultaSequencialIA;
    FRecursoAPI->ConsultaSequencialIA();
    // Cleared up front, so a false result comes with an empty text and not with an earlier answer.
    retorno.clear();
    // For sequence 12 and side 1 this begins "sequenceNr=12&sideNr=1", followed by the slaughter
    // date as isoDate() writes it. It serves both as the query string and as the sent text of the
    // log row.
    const std::string consulta = "sequenceNr=" + sequencia + "&sideNr=" + std::to_string(banda) +
                                 "&slaughterDt=" + dataAbate.isoDate();
    for (int tentativa = 0; tentativa < kTentativasEcoTrace; ++tentativa) {
        try {
            const std::string tok = AutenticacaoExceptionEcoTraceMETODO_IA();
            Chama(TIntegracao::tiConsultaSequencialIA, tok, consulta);
            GravaLogEcoTrace(consulta, RespostaParaLog());
            retorno = MSGRetorno;
            return true;
        } catch (const std::exception& e) {
            // A failed login leaves Chama uncalled, so the kind is set again before logging.
            FIntegracao = TIntegracao::tiConsultaSequencialIA;
            GravaLogEcoTrace(consulta, MontaJSONErro(e.what()));
        }
    }
    return false;
}

}  // namespace ecotrace
