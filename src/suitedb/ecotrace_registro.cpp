/*
 * Checks, stores, reads back and prints the ECOTRACE row of velta_mat.integracao_api and its
 * operations' addresses in velta_mat.integracao_recurso. On writing, every change passes the
 * option check first, then one transaction finds or creates the row and applies the changes in
 * their order. Reading fills a plain struct that tells whether a password is stored but never
 * carries it, and the printing works from that struct alone. Refusals are thrown as
 * std::invalid_argument, with addresses masked before they are quoted.
 */
#include "ecotrace_registro.h"

#include <algorithm>
#include <stdexcept>

#include "platform/db/query.h"
#include "platform/http/http_client.h"
#include "platform/sys/station_log.h"

namespace suitedb {

namespace {

using std::invalid_argument;

// Key of the registry row. Reading and writing both look it up by this exact text, so changing it
// would orphan a row already stored.
constexpr const char* kNome = "ECOTRACE";
constexpr const char* kCorrelacao = "EnviaCorrelacionamentoAbate";
// The operation names `--resource` accepts, compared exactly, case included. The refusal message
// is built from the same list, so a name added here is both accepted and announced.
constexpr const char* kOperacoes[] = {
    kCorrelacao,         "EnviaClassificacaoAbate", "SolicitaCodigoBarras", "EscalaAbate",
    "CancelaPeso",       "CancelaPesoMorto",        "AtualizaPesoResgate",  "AtualizaPeso",
    "ConsultaSequencial"};

// True when the text holds no control character. An empty text passes, so callers test for
// emptiness themselves. The cast matters where char is signed: a byte such as 0xC3 of an accented
// letter would otherwise be negative, fall below 0x20 and be refused.
bool umaLinha(const std::string& s) {
    return std::none_of(s.begin(), s.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A refusal names the value given, its secrets masked.
std::string mostra(const std::string& valor) {
    return sys::withoutSecrets(valor);
}

// An address with a user or password would have the password printed by `show` and
// sent by the client: refused, the login going with --user and --password.
void semCredenciais(const std::string& opcao, const std::string& endereco) {
    if (http::credentialsIn(endereco))
        throw invalid_argument(opcao + " \"" + mostra(endereco) +
                               "\": an address must not hold a user name or password; give "
                               "the login with --user and --password, and the address without it");
}

bool enderecoWeb(const std::string& s) {
    return (s.starts_with("http://") || s.starts_with("https://")) &&
           s.find(' ') == std::string::npos && s.size() > std::string("https://").size();
}

// Splits NAME=ADDRESS at the first "=", so an address may hold more of them:
// "EscalaAbate=/api/x?a=b" gives "EscalaAbate" and "/api/x?a=b". Throws unless both parts are
// acceptable.
std::pair<std::string, std::string> recurso(const std::string& valor) {
    const std::size_t igual = valor.find('=');
    std::string aceita = "--resource: takes NAME=ADDRESS, NAME one of";
    for (const char* o : kOperacoes) aceita += std::string(" ") + o;
    aceita += ", ADDRESS a path such as /api/correlacionamento or a whole http(s) URL";
    if (igual == std::string::npos) throw invalid_argument(aceita);
    const std::string nome = valor.substr(0, igual), endereco = valor.substr(igual + 1);
    // Comes before the general check so that an address with a login gets the message explaining
    // where the login goes.
    semCredenciais("--resource " + nome, endereco);
    const bool conhecido = std::any_of(std::begin(kOperacoes), std::end(kOperacoes),
                                       [&](const char* o) { return nome == o; });
    if (!conhecido || endereco.empty() || endereco.size() > 255 || !umaLinha(endereco) ||
        !(endereco.starts_with("/") || enderecoWeb(endereco)))
        throw invalid_argument(aceita + " (\"" + mostra(valor) + "\")");
    return {nome, endereco};
}

// The next free number: one above the highest, or 1 for an empty table, where MAX is null. It
// reserves nothing, so a caller inserts its row before asking again. Table and column are pasted
// into the SQL and must be constants of the code.
std::int64_t proximo(db::Connection& c, const char* tabela, const char* coluna) {
    db::Query q(c, std::string("SELECT COALESCE(MAX(") + coluna + "), 0) + 1 AS n FROM " + tabela);
    q.open();
    return q.value("n").toInt();
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& opcoesEcoTrace() {
    static const std::vector<std::pair<std::string, std::string>> opcoes = {
        {"url", "the service's address: http(s)://host[:port][/path]"},
        {"user", "the login the service knows the plant by"},
        {"password", "its password; - reads it from standard input (kept off the process list)"},
        {"resource",
         "NAME=ADDRESS of an operation (EnviaCorrelacionamentoAbate=/api/correlacionamento, …)"},
    };
    return opcoes;
}

// Lengths are counted in bytes, so an accented letter in UTF-8 takes two of the 100 or 255.
void confereOpcaoEcoTrace(const std::string& opcao, const std::string& valor) {
    if (opcao == "url") {
        semCredenciais("--url", valor);
        if (!enderecoWeb(valor) || valor.size() > 255 || !umaLinha(valor))
            throw invalid_argument(
                "--url \"" + mostra(valor) +
                "\": takes http://host[:port][/path] or https://…, at most 255 characters");
    } else if (opcao == "user") {
        if (valor.empty() || valor.size() > 100 || !umaLinha(valor))
            throw invalid_argument("--user \"" + valor +
                                   "\": takes one line of 1 to 100 characters");
    } else if (opcao == "password") {
        // Its value is never repeated.
        if (valor.empty() || valor.size() > 100 || !umaLinha(valor))
            throw invalid_argument(
                "--password: takes one line of 1 to 100 characters (the value is not shown)");
    } else if (opcao == "resource") {
        // Called only for its exceptions; the write splits the value again.
        recurso(valor);
    } else {
        // Refusing unknown names here matters because the write loop has no final else and would
        // pass over them silently.
        throw invalid_argument("--" + opcao + " is not an option of ecotrace set");
    }
}

RegistroEcoTrace leEcoTrace(db::Connection& c) {
    RegistroEcoTrace r;
    db::Query api(c,
                  "SELECT id_integracao_api, usuario, senha, url FROM velta_mat.integracao_api "
                  "WHERE nome = :NOME");
    api.param("NOME").setText(kNome);
    api.open();
    // Without a row the defaults stand: `existe` is false and the rest is empty.
    if (api.eof()) return r;
    r.existe = true;
    r.url = api.value("url").isNull() ? "" : api.value("url").toText();
    r.usuario = api.value("usuario").isNull() ? "" : api.value("usuario").toText();
    // A null and an empty password both count as not set.
    r.temSenha = !api.value("senha").isNull() && !api.value("senha").toText().empty();
    db::Query recursos(c,
                       "SELECT nome_recurso, stored_procedure FROM velta_mat.integracao_recurso "
                       "WHERE id_integracao_api = :ID ORDER BY nome_recurso");
    recursos.param("ID").setFloat(api.value("id_integracao_api").toDouble());
    recursos.open();
    // The address of an operation is kept in the column stored_procedure; a null one is read as
    // empty.
    for (recursos.first(); !recursos.eof(); recursos.next())
        r.recursos.emplace_back(recursos.value("nome_recurso").toText(),
                                recursos.value("stored_procedure").isNull()
                                    ? ""
                                    : recursos.value("stored_procedure").toText());
    return r;
}

void gravaEcoTrace(db::Connection& c, const AlteracoesEcoTrace& alteracoes) {
    // Everything is checked before the transaction opens, so a bad last option stops the good ones
    // before it too.
    for (const auto& [opcao, valor] : alteracoes) confereOpcaoEcoTrace(opcao, valor);
    auto pedido = [&](const char* opcao) {
        return std::any_of(alteracoes.begin(), alteracoes.end(),
                           [&](const auto& a) { return a.first == opcao; });
    };
    db::Transaction transacao(c);
    db::Query existente(
        c, "SELECT id_integracao_api FROM velta_mat.integracao_api WHERE nome = :NOME");
    existente.param("NOME").setText(kNome);
    existente.open();
    std::int64_t id = 0;
    bool nova = false;
    if (existente.eof()) {
        // Presence is enough to test, since the check above has already refused empty values.
        if (!pedido("url") || !pedido("user") || !pedido("password"))
            throw invalid_argument(
                "the plant has no EcoTrace registration yet: give --url, --user and --password");
        id = proximo(c, "velta_mat.integracao_api", "id_integracao_api");
        // Only the key and the name go in here; the loop below fills address and login with the
        // same updates an existing row gets.
        db::Query insere(
            c,
            "INSERT INTO velta_mat.integracao_api (id_integracao_api, nome) VALUES (:ID, :NOME)");
        insere.param("ID").setFloat(static_cast<double>(id));
        insere.param("NOME").setText(kNome);
        insere.execute();
        nova = true;
    } else {
        id = existente.value("id_integracao_api").toInt();
    }
    // One UPDATE per option, so when an option is repeated the later value stays.
    auto coluna = [&](const char* nome, const std::string& valor) {
        // The column name comes from this file, never from the command line.
        db::Query q(c, std::string("UPDATE velta_mat.integracao_api SET ") + nome +
                           " = :VALOR WHERE id_integracao_api = :ID");
        q.param("VALOR").setText(valor);
        q.param("ID").setFloat(static_cast<double>(id));
        q.execute();
    };
    // Updates first and inserts only when no row was touched. The same operation given twice thus
    // ends as one row with the later address.
    auto poeRecurso = [&](const std::string& nome, const std::string& endereco) {
        db::Query muda(c,
                       "UPDATE velta_mat.integracao_recurso SET stored_procedure = :ENDERECO "
                       "WHERE id_integracao_api = :ID AND nome_recurso = :NOME");
        muda.param("ENDERECO").setText(endereco);
        muda.param("ID").setFloat(static_cast<double>(id));
        muda.param("NOME").setText(nome);
        if (muda.execute() > 0) return;
        db::Query insere(
            c,
            "INSERT INTO velta_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, "
            "nome_recurso, stored_procedure) VALUES (:NOVO, :ID, :NOME, :ENDERECO)");
        insere.param("NOVO").setFloat(static_cast<double>(
            proximo(c, "velta_mat.integracao_recurso", "id_integracao_recurso")));
        insere.param("ID").setFloat(static_cast<double>(id));
        insere.param("NOME").setText(nome);
        insere.param("ENDERECO").setText(endereco);
        insere.execute();
    };
    bool correlacao = false;
    for (const auto& [opcao, valor] : alteracoes) {
        if (opcao == "url")
            coluna("url", valor);
        else if (opcao == "user")
            coluna("usuario", valor);
        else if (opcao == "password")
            coluna("senha", valor);
        else if (opcao == "resource") {
            const auto [nome, endereco] = recurso(valor);
            poeRecurso(nome, endereco);
            correlacao = correlacao || nome == kCorrelacao;
        }
    }
    // Only a new registration gets the default; changing an existing one never adds or resets the
    // correlation address.
    if (nova && !correlacao) poeRecurso(kCorrelacao, "/api/correlacionamento");
    transacao.commit();
}

// One line for the service, then one per operation, indented by two spaces. Missing values are
// spelled out, as in "(no URL)  user (none)  password not set".
std::string descreve(const RegistroEcoTrace& r) {
    if (!r.existe) return "EcoTrace: not registered; registrations are not handed to the service\n";
    // An address written by hand may hold a password: it is masked like the log masks it.
    std::string s = "EcoTrace: " + (r.url.empty() ? std::string("(no URL)") : mostra(r.url)) +
                    "  user " + (r.usuario.empty() ? std::string("(none)") : r.usuario) +
                    "  password " + (r.temSenha ? "set (not shown)" : "not set") + "\n";
    for (const auto& [nome, endereco] : r.recursos)
        s += "  " + nome + "  " + mostra(endereco) + "\n";
    return s;
}

}  // namespace suitedb
