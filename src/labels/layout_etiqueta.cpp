#include "labels/layout_etiqueta.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "connection/shared_routines.h"
#include "platform/sys/text.h"

namespace etiquetas {

namespace {

using sys::trimmed;
std::string identificador(const std::string& nome) {
    return sys::sqlIdentifier(nome);
}

constexpr const char* Q_Campos = R"(
SELECT /*PRG#7796*/ R.ORDEM ORDEM_REGISTRO,
       L.ID_LAYOUT_EXP_CAMPO,
       L.ID_LAYOUT_EXP_REGISTRO,
       L.ORDEM,
       L.TIPO,
       L.FORMATO,
       L.TAMANHO,
       L.CONTEUDO,
       L.NOME
  FROM VELTA_VEN.LAYOUT_EXP_CAMPO L
  JOIN VELTA_VEN.LAYOUT_EXP_REGISTRO R ON L.ID_LAYOUT_EXP_REGISTRO = R.ID_LAYOUT_EXP_REGISTRO
 WHERE R.ID_LAYOUT_EXP = :ID_LAYOUT_EXP
 ORDER BY R.ORDEM, L.ORDEM)";

constexpr std::int64_t kChaveCarimboLayout = 0x4C415954LL << 20;

constexpr const char* Q_SetarDataUtilizacao =
    "SELECT velta_ven.pkg_layout_exp_setar_data_utilizacao(:ID_LAYOUT_EXP) FROM dual";

// A text as an SQL string literal; null as NULL (an empty text is null to the suite).
std::string literal(const db::Value& v) {
    if (v.isNull() || v.toText().empty()) return "NULL";
    return sys::sqlLiteral(v.toText());
}

// A column name as a quoted identifier: embedded double quotes doubled, so the name
// can never end the identifier and add SQL of its own.

// TAMANHO goes into the SQL text: only a plain whole number may.
std::string largura(const db::Query& campos) {
    const db::Value& v = campos.value("TAMANHO");
    const std::string texto = v.toText();
    long long n = -1;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (v.isNull() || erro != std::errc() || fim != texto.data() + texto.size() || n < 0 ||
        n > 100000)
        throw std::runtime_error("O tamanho \"" + texto + "\" do campo \"" +
                                 campos.value("CONTEUDO").toText() +
                                 "\" do layout não é um número inteiro.");
    return std::to_string(n);
}

std::string grupo(const std::string& coluna) {
    return coluna.substr(0, coluna.find('_'));
}

}  // namespace

std::string BuscarSQLLayout(db::Connection& c, const db::Value& idLayout, CacheLayouts* cache) {
    const long long id =
        static_cast<long long>(std::trunc(idLayout.isNull() ? 0 : idLayout.toDouble()));
    if (cache)
        if (auto achou = cache->sql.find(id); achou != cache->sql.end()) return achou->second;
    const db::Value sql = connection::BuscarValor(c, "VELTA_VEN.LAYOUT_EXP", "SQL", "ID_LAYOUT_EXP",
                                                  idLayout, "ATIVO = 1");
    std::string texto = sql.isNull() ? std::string() : sql.toText();
    // A layout without SQL stops the label: it is read again at the next one.
    if (cache && !sys::trimmed(texto).empty()) cache->sql[id] = texto;
    return texto;
}

void VincularParametrosPadrao(db::Query& q, const FonteEtiqueta& fonte) {
    for (const db::Param& p : q.params()) {
        if (p.name == "ID_REGISTRO_ABATE") {
            if (fonte.idRegistroAbate.isNull())
                q.param(p.name).clear();
            else
                q.param(p.name).setFloat(fonte.idRegistroAbate.toDouble());
        } else if (p.name == "CRACHA") {
            q.param(p.name).setText(fonte.cracha.isNull() ? "" : fonte.cracha.toText());
        } else if (p.name == "DATA_ABATE") {
            // The slaughter day is a date: it must equal a DATE column of that day on
            // both engines (as a date-time SQLite would compare it as other text).
            q.param(p.name).setDate(fonte.dataAbate.date());
        } else if (p.name == "EMPRESA") {
            if (fonte.empresa.isNull())
                q.param(p.name).clear();
            else
                q.param(p.name).setFloat(fonte.empresa.toDouble());
        }
    }
}

void MontarItemLinhaEtiqueta(const db::Query& campos, const db::Query& sql, std::string& texto) {
    const std::string w = largura(campos);
    const std::string r = campos.value("ORDEM_REGISTRO").toText();
    const std::string conteudo =
        campos.value("CONTEUDO").isNull() ? "" : campos.value("CONTEUDO").toText();
    std::string item;
    if (campos.value("TIPO").toText() != "V") {
        item = "RPAD(" + literal(campos.value("CONTEUDO")) + ", " + w + ") AS X" + r;
    } else {
        // The column as the engine names it: a server that folds unquoted names to lower
        // case still finds the field the layout names in upper case.
        std::string nome = conteudo;
        for (const auto& col : sql.columns())
            if (sys::upper(col.name) == sys::upper(conteudo)) nome = col.name;
        const std::string c = identificador(nome);
        const std::string f = literal(campos.value("FORMATO"));
        switch (sql.fieldType(conteudo)) {
            // Every numeric column prints with the number pattern, whatever its width.
            case db::FieldType::Integer:
            case db::FieldType::Float:
            case db::FieldType::Decimal:
                item = "RPAD(TRIM(TO_CHAR(" + c + ", " + f +
                       ", 'NLS_NUMERIC_CHARACTERS='',.''')), " + w + ") AS X" + r;
                break;
            case db::FieldType::Date:
            case db::FieldType::DateTime:
                item = "RPAD(TO_CHAR(" + c + " , " + f + "), " + w + ") AS X" + r;
                break;
            case db::FieldType::Text:
                item = "RPAD(" + c + ", " + w + ") AS X" + r;
                break;
            default:
                return;
        }
    }
    texto += texto.empty() ? "SELECT " + item : ", " + item;
}

void EscreverLinhas(const db::Query& linhas, printing::CanalLinhas& canal) {
    const auto& colunas = linhas.columns();
    if (colunas.empty()) return;
    for (std::size_t linha = 0; linha < linhas.recordCount(); ++linha) {
        std::string buffer;
        std::string atual = grupo(colunas[0].name);
        for (std::size_t k = 0; k < colunas.size(); ++k) {
            const std::string g = grupo(colunas[k].name);
            const db::Value& v = linhas.valueAt(linha, k);
            const std::string valor = v.isNull() ? "" : v.toText();
            if (g != atual) {
                canal.WriteLine(trimmed(buffer));
                buffer = valor;
            } else {
                buffer += valor;
            }
            atual = g;
        }
        canal.WriteLine(trimmed(buffer));
    }
}

void ImprimirLayoutLinhas(db::Connection& c, double idLayout, const std::string& sqlLayout,
                          const FonteEtiqueta& fonte, const std::string& porta,
                          CacheLayouts* cache) {
    const long long id = static_cast<long long>(std::trunc(idLayout));
    db::Query sql(c, sqlLayout);
    std::string texto;
    const std::string* guardado = nullptr;
    if (cache)
        if (auto achou = cache->linhas.find(id); achou != cache->linhas.end())
            guardado = &achou->second;
    if (guardado) {
        texto = *guardado;
    } else {
        VincularParametrosPadrao(sql, fonte);
        sql.open();
        if (sql.eof()) throw std::runtime_error(SemLinhas(idLayout));

        db::Query campos(c, Q_Campos);
        campos.param("ID_LAYOUT_EXP").setInteger(id);
        campos.open();
        for (campos.first(); !campos.eof(); campos.next())
            MontarItemLinhaEtiqueta(campos, sql, texto);
        // The derived table is named (PostgreSQL 15 requires it) and closed on a line of its
        // own (a comment ending the layout SQL must not swallow it); neither changes a row.
        texto = texto.empty() ? "SELECT NULL LINHA FROM (" + sqlLayout + "\n) LAYOUT"
                              : texto + "   FROM (" + sqlLayout + "\n) LAYOUT";
        sql.close();
        if (cache) cache->linhas[id] = texto;
    }
    sql.setSql(texto);
    VincularParametrosPadrao(sql, fonte);
    sql.open();
    // The line query has a line per row of the layout SQL.
    if (sql.eof()) throw std::runtime_error(SemLinhas(idLayout));

    // Once printing has begun the usage is stamped, whatever happens to the print.
    try {
        printing::CanalLinhas canal;
        canal.Open(porta);
        EscreverLinhas(sql, canal);
        canal.Close();
    } catch (...) {
        try {
            SetarDataUtilizacaoLayout(c, idLayout);
        } catch (...) {
            // The print's own error is the one the operator must see.
        }
        throw;
    }
    SetarDataUtilizacaoLayout(c, idLayout);
}

std::string SemLinhas(double idLayout) {
    return "O SQL do Layout Etiqueta (" + db::formatNumber(std::trunc(idLayout)) +
           ") não trouxe nenhuma linha para esta etiqueta: nada foi impresso. Por favor verifique.";
}

namespace {
// Layouts this process stamped, by database, layout and day.
std::mutex carimbosMutex;
std::set<std::tuple<std::string, long long, std::string>> carimbados;
}  // namespace

namespace {
std::tuple<std::string, long long, std::string> chaveCarimbo(db::Connection& c, double idLayout) {
    return {c.params().server, static_cast<long long>(std::trunc(idLayout)),
            db::DateTime::now().date().isoDate()};
}
}  // namespace

std::vector<double> LayoutsNaoCarimbados(db::Connection& c, const std::vector<double>& ids) {
    std::vector<double> faltam;
    const std::lock_guard<std::mutex> trava(carimbosMutex);
    for (double id : ids)
        if (!carimbados.count(chaveCarimbo(c, id)) &&
            std::find(faltam.begin(), faltam.end(), std::trunc(id)) == faltam.end())
            faltam.push_back(std::trunc(id));
    return faltam;
}

void MarcaCarimbados(db::Connection& c, const std::vector<double>& ids) {
    const std::lock_guard<std::mutex> trava(carimbosMutex);
    for (double id : ids) carimbados.insert(chaveCarimbo(c, id));
}

void SetarDataUtilizacaoLayout(db::Connection& c, double idLayout) {
    // The plant reads the stamp as the day a layout was last used: once a day is
    // enough, and the other labels of the day cost no transaction of their own.
    const auto chave = chaveCarimbo(c, idLayout);
    {
        const std::lock_guard<std::mutex> trava(carimbosMutex);
        if (carimbados.count(chave)) return;
    }
    // The stamp writes from inside a SELECT: it takes the write lock first, so that a
    // station reading at that moment waits its turn instead of failing at once.
    // A lost stamp is harmless and the next one writes it again: it does not cost the
    // station a disk flush of its own.
    db::Transaction t(c, {.serialized = true, .lockKey = kChaveCarimboLayout, .durable = false});
    db::Query q(c, Q_SetarDataUtilizacao);
    q.param("ID_LAYOUT_EXP").setFloat(idLayout);
    q.open();
    t.commit();
    const std::lock_guard<std::mutex> trava(carimbosMutex);
    carimbados.insert(chave);
}

}  // namespace etiquetas
