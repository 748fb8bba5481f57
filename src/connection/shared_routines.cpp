/*
 * Gives the module's screens single-statement database look-ups and writes, station names and a
 * tool-bar layout, as free functions that keep no state between calls. Table, column and sequence
 * names pass through exigeNome before use, while key and data values travel as bound parameters.
 * InserirClausulaIn only adds rows under a key, so a caller that reuses a key runs
 * LimparClausulaIn first or the old rows stay in its IN list.
 */
#include "shared_routines.h"

#include <cctype>

#include "platform/db/query.h"
#include "platform/sys/workstation.h"

namespace connection {

namespace {

// Table and column names are put into the statement text, so only plain
// (optionally schema-qualified) names may pass.
void exigeNome(const std::string& nome) {
    bool ok = !nome.empty();
    // The cast matters: isalnum is undefined for a negative char, which the bytes of an accented
    // letter can be.
    for (char c : nome)
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
                    c == '$' || c == '#');
    if (!ok) throw db::DatabaseError("Nome inválido em instrução SQL: \"" + nome + "\"");
}

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    // Text of blanks alone has no first character to cut from, so it becomes empty here.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

std::string NomeEstacao() {
    return sys::workstationName(sys::clientName(), sys::computerName(), true);
}

std::string NomeEstacaoTrabalho() {
    return sys::workstationName(sys::clientName(), sys::computerName(), false);
}

db::Value BuscarValor(db::Connection& c, const std::string& tabela, const std::string& coluna,
                      const std::string& colunaChave, const db::Value& valorChave,
                      const std::string& condicao) {
    // Names cannot be bound as parameters, so all three are checked before they are joined into
    // the statement.
    exigeNome(tabela);
    exigeNome(coluna);
    exigeNome(colunaChave);
    std::string sql = "SELECT " + coluna + " FROM " + tabela + " WHERE " + colunaChave + " = :1";
    // The parentheses keep an OR inside the condition from escaping the key test: "A = 1 OR B = 2"
    // without them would also return rows of other keys.
    if (!condicao.empty()) sql += "\nAND (" + condicao + ")";
    db::Query q(c, sql);
    q.param("1").set(valorChave);
    q.open();
    if (q.eof()) return {};
    const db::Value& v = q.value(q.columns().front().name);
    return v.isNull() ? v : db::Value(v.toText());
}

db::Value LerConfiguracao(db::Connection& c, const std::string& coluna) {
    exigeNome(coluna);
    db::Query q(c, "SELECT " + coluna + " FROM VELTA.CONFIG_VELTA");
    q.open();
    if (q.eof()) return {};
    return q.value(q.columns().front().name);
}

db::Value EmpresaAtual(db::Connection& c) {
    db::Query q(c, "select VELTA.PKG_VELTA_GET_EMPRESA() EMPRESA from dual");
    q.open();
    // Selecting one function from dual gives one row, so there is no end-of-rows test as in
    // LerConfiguracao.
    const db::Value& v = q.value("EMPRESA");
    return v.isNull() ? v : db::Value(static_cast<long long>(v.toInt()));
}

double ProximoValorSequence(db::Connection& c, const std::string& nome) {
    // Trimmed outside the try block so that the handler can name the sequence too.
    const std::string name = trimmed(nome);
    try {
        // Inside the try, so a malformed name is reported with the same message as a sequence that
        // does not exist.
        exigeNome(name);
        db::Query q(c, "SELECT nextval(:NOME) SEQUENCIAL FROM DUAL");
        q.param("NOME").setText(name);
        q.open();
        return q.value("SEQUENCIAL").toDouble();
    } catch (const std::exception&) {
        throw db::DatabaseError("Sequence " + name + " não existe!");
    }
}

db::DateTime DataHoraServidor(db::Connection& c) {
    db::Query q(c, "SELECT SYSDATE \"Data\" FROM DUAL");
    q.open();
    // Copied out before the query is closed.
    const db::DateTime agora = q.value("Data").toDateTime();
    q.close();
    return agora;
}

void LimparClausulaIn(db::Connection& c, std::int64_t chave) {
    db::Query q(c, "DELETE FROM VELTA.CLAUSULA_IN WHERE CHAVE = :Chave");
    q.param("Chave").setInteger(chave);
    q.execute();
}

void InserirClausulaIn(db::Connection& c, std::int64_t chave, const std::vector<double>& numeros) {
    if (numeros.empty()) return;
    std::string lista;
    // The comma goes before each number but the first, so 10 and 20 become "10,20", then "{10,20}"
    // or "[10,20]" when bound.
    for (double n : numeros) lista += (lista.empty() ? "" : ",") + db::formatNumber(n);
    const bool postgres = c.engine() == db::Engine::Postgres;
    db::Query q(c, postgres ? "INSERT INTO VELTA.CLAUSULA_IN (CHAVE, NUMERO) "
                              "SELECT :CHAVE, UNNEST(CAST(:DADOS AS NUMERIC[]))"
                            : "INSERT INTO VELTA.CLAUSULA_IN (CHAVE, NUMERO) SELECT :CHAVE, VALUE "
                              "FROM JSON_EACH(:DADOS)");
    q.param("CHAVE").setInteger(chave);
    q.param("DADOS").setText(postgres ? "{" + lista + "}" : "[" + lista + "]");
    q.execute();
}

void InserirClausulaIn(db::Connection& c, std::int64_t chave, const db::Value& valor) {
    // Each fragment also closes the column list, since the statement below continues directly with
    // VALUES.
    const char* coluna = nullptr;
    switch (valor.kind()) {
        case db::ValueKind::Integer:
        case db::ValueKind::Float:
            coluna = "NUMERO ) ";
            break;
        case db::ValueKind::Date:
        case db::ValueKind::DateTime:
            coluna = "DATA )";
            break;
        case db::ValueKind::Text:
            coluna = "CARACTER ) ";
            break;
        case db::ValueKind::Null:
            throw db::DatabaseError("Tipo de dado inválido!");
    }
    db::Query q(c, std::string("INSERT INTO VELTA.CLAUSULA_IN ( CHAVE , \n") + coluna +
                       "\nVALUES ( :CHAVE , :DADOS )");
    q.param("CHAVE").setInteger(chave);
    q.param("DADOS").set(valor);
    q.execute();
}

// Signs, blanks and separators count as non-digits, so "-5" and "1.5" both give true.
bool ContemNaoDigito(std::string_view texto) {
    for (char ch : texto)
        if (ch < '0' || ch > '9') return true;
    return false;
}

void OrganizarBotoesBarra(std::vector<BotaoBarra>& barra) {
    int x = 0;
    for (int tag = 0; tag < static_cast<int>(barra.size()); ++tag) {
        // With tags 0, 1, 2, widths 40, 30, 20 and tag 1 hidden, tag 0 goes to 0 and tag 2 to 40.
        // The break also ends the search at a hidden control, so a later one with the same tag is
        // not placed.
        for (BotaoBarra& b : barra) {
            if (b.tag != tag) continue;
            if (b.visible) {
                b.left = x;
                x += b.width;
            }
            break;
        }
    }
}

}  // namespace connection
