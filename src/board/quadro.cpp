#include "board/quadro.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/db/query.h"
#include "platform/json/json_writer.h"

namespace quadro {

namespace {

using json::Node;

constexpr const char* Q_Estacoes = R"(
SELECT S.ESTACAO, S.VISTO_EM, S.LOTE, S.ULTIMA_SEQUENCIA, S.ULTIMO_RESULTADO, S.ULTIMO_DESFECHO, S.ANIMAIS_HORA,
       S.BANCO, S.BANCO_FALHA, S.ETIQUETA, S.ETIQUETA_FALHA, S.ECOTRACE, S.ECOTRACE_FALHA, S.LEITOR, S.LEITOR_FALHA,
       S.DATA_ABATE
  FROM VELTA_PEC.CP_ESTACAO_STATUS S
 ORDER BY S.ESTACAO)";

constexpr const char* Q_Lotes = R"(
SELECT COALESCE(LA.SEQUENCIA, R.ID_LOTE_ABATE) LOTE,
       SUM(CASE WHEN R.RESULTADO_CLASSIFICACAO = 'EX' THEN 1 ELSE 0 END) EX,
       SUM(CASE WHEN R.RESULTADO_CLASSIFICACAO = 'NE' THEN 1 ELSE 0 END) NE,
       SUM(CASE WHEN R.RESULTADO_CLASSIFICACAO = 'NR' THEN 1 ELSE 0 END) NR,
       COUNT(*) TOTAL
  FROM VELTA_PEC.REGISTRO_ABATE R
  LEFT JOIN VELTA_PEC.LOTE_ABATE LA ON LA.ID_LOTE_ABATE = R.ID_LOTE_ABATE
 WHERE R.DATA_ABATE = :DIA
 GROUP BY COALESCE(LA.SEQUENCIA, R.ID_LOTE_ABATE)
 ORDER BY 1)";

constexpr const char* Q_Motivos = R"(
SELECT H.MOTIVO_DESCLASSIFICACAO MOTIVO, M.DESCRICAO, COUNT(*) N
  FROM VELTA_PEC.HISTORICO_ANOMALIA H
  JOIN VELTA_PEC.REGISTRO_ABATE R ON R.ID_REGISTRO_ABATE = H.ID_REGISTRO_ABATE
  LEFT JOIN VELTA_PEC.MOTIVO_DESCLASSIFICACAO M ON M.SIGLA = H.MOTIVO_DESCLASSIFICACAO
 WHERE R.DATA_ABATE = :DIA
 GROUP BY H.MOTIVO_DESCLASSIFICACAO, M.DESCRICAO
 ORDER BY 3 DESC, 1)";

constexpr const char* Q_Eventos = R"(
SELECT E.TIPO, E.TEXTO, COUNT(*) N
  FROM VELTA_PEC.CP_ESTACAO_EVENTO E
 WHERE E.DATA_ABATE = :DIA
 GROUP BY E.TIPO, E.TEXTO
 ORDER BY 3 DESC, 2)";

// The hand-offs of the day that failed, by the call log's own moment.
constexpr const char* Q_EcoTraceFalhas = R"(
SELECT COUNT(*) N
  FROM VELTA_MAT.INTEGRACAO_LOG L
 WHERE L.DATA_HORA >= :DE AND L.DATA_HORA < :ATE
   AND L.SITUACAO <> 'Executada')";

constexpr const char* Q_Momentos = R"(
SELECT R.DATA_INCLUSAO
  FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.DATA_ABATE = :DIA)";

constexpr const char* Q_Registros = R"(
SELECT R.SEQUENCIA_ABATE, LA.SEQUENCIA LOTE, R.NUMERO_BRINCO, R.CRACHA, R.SEXO, R.IDADE_MESES,
       R.RESULTADO_CLASSIFICACAO, R.TAG_RFID, R.DATA_INCLUSAO
  FROM VELTA_PEC.REGISTRO_ABATE R
  LEFT JOIN VELTA_PEC.LOTE_ABATE LA ON LA.ID_LOTE_ABATE = R.ID_LOTE_ABATE
 WHERE R.DATA_ABATE = :DIA
 ORDER BY R.SEQUENCIA_ABATE, R.ID_REGISTRO_ABATE)";

Node texto(const db::Value& v) {
    return v.isNull() ? Node::null() : Node::text(v.toText());
}
Node inteiro(const db::Value& v) {
    return v.isNull() ? Node::null() : Node::integer(v.toInt());
}

Node estado(const db::Query& q, const char* texto, const char* falha) {
    Node e = Node::object();
    e.put("texto", quadro::texto(q.value(texto)));
    e.put("falha", Node::boolean(!q.value(falha).isNull() && q.value(falha).toInt() != 0));
    return e;
}

// <, > and & only ever stand inside JSON strings: as escapes they read the same.
std::string semMarcacao(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

std::string doisDigitos(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

}  // namespace

void SomenteLeitura(db::Connection& c) {
    if (c.engine() == db::Engine::Postgres)
        c.execute("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    else
        c.execute("PRAGMA query_only = ON");
}

namespace {

// One card per station, judged against the board's clock.
Node Estacoes(db::Connection& c, std::int64_t agora) {
    Node estacoes = Node::list();
    db::Query q(c, Q_Estacoes);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        Node e = Node::object();
        e.put("estacao", texto(q.value("ESTACAO")));
        const std::int64_t visto = q.value("VISTO_EM").isNull() ? 0 : q.value("VISTO_EM").toInt();
        const std::int64_t ha = std::max<std::int64_t>(0, agora - visto);
        const bool falha = q.value("BANCO_FALHA").toInt() || q.value("ETIQUETA_FALHA").toInt() ||
                           q.value("ECOTRACE_FALHA").toInt() || q.value("LEITOR_FALHA").toInt();
        e.put("situacao", Node::text(ha > kSilenciosaSegundos ? "silenciosa"
                                     : falha                  ? "falhando"
                                                              : "ativa"));
        e.put("visto_em", Node::integer(visto));
        e.put("lote", texto(q.value("LOTE")));
        e.put("ultima_sequencia", inteiro(q.value("ULTIMA_SEQUENCIA")));
        e.put("ultimo_resultado", texto(q.value("ULTIMO_RESULTADO")));
        e.put("ultimo_desfecho", texto(q.value("ULTIMO_DESFECHO")));
        e.put("animais_hora", inteiro(q.value("ANIMAIS_HORA")));
        e.put("banco", estado(q, "BANCO", "BANCO_FALHA"));
        e.put("etiqueta", estado(q, "ETIQUETA", "ETIQUETA_FALHA"));
        e.put("ecotrace", estado(q, "ECOTRACE", "ECOTRACE_FALHA"));
        e.put("leitor", estado(q, "LEITOR", "LEITOR_FALHA"));
        estacoes.add(std::move(e));
    }
    return estacoes;
}

// The day's lots and, summed from them, the day's totals.
void LotesETotais(db::Connection& c, const db::DateTime& dia, Node& raiz) {
    Node lotes = Node::list();
    std::int64_t total = 0, ex = 0, ne = 0, nr = 0;
    db::Query q(c, Q_Lotes);
    q.param("DIA").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        Node l = Node::object();
        l.put("lote", texto(q.value("LOTE")));
        l.put("EX", inteiro(q.value("EX")));
        l.put("NE", inteiro(q.value("NE")));
        l.put("NR", inteiro(q.value("NR")));
        l.put("total", inteiro(q.value("TOTAL")));
        ex += q.value("EX").toInt();
        ne += q.value("NE").toInt();
        nr += q.value("NR").toInt();
        total += q.value("TOTAL").toInt();
        lotes.add(std::move(l));
    }
    Node totais = Node::object();
    totais.put("total", Node::integer(total));
    totais.put("EX", Node::integer(ex));
    totais.put("NE", Node::integer(ne));
    totais.put("NR", Node::integer(nr));
    raiz.put("totais", std::move(totais));
    raiz.put("lotes", std::move(lotes));
}

Node Motivos(db::Connection& c, const db::DateTime& dia) {
    Node motivos = Node::list();
    db::Query q(c, Q_Motivos);
    q.param("DIA").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        Node m = Node::object();
        m.put("motivo", texto(q.value("MOTIVO")));
        m.put("descricao", texto(q.value("DESCRICAO")));
        m.put("n", inteiro(q.value("N")));
        motivos.add(std::move(m));
    }
    return motivos;
}

// The stations' refusals by text; failed labels and animals not stored are counted apart
// (labels only counted, the animals not stored listed too).
void Recusas(db::Connection& c, const db::DateTime& dia, Node& raiz) {
    Node recusas = Node::list();
    std::int64_t etiquetas = 0, naoGravados = 0;
    {
        db::Query q(c, Q_Eventos);
        q.param("DIA").setDate(dia);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const std::string tipo = q.value("TIPO").toText();
            if (tipo == "ETIQUETA") {
                etiquetas += q.value("N").toInt();
                continue;
            }
            if (tipo == "NAOGRAVADO") naoGravados += q.value("N").toInt();
            Node r = Node::object();
            r.put("tipo", Node::text(tipo));
            r.put("texto", texto(q.value("TEXTO")));
            r.put("n", inteiro(q.value("N")));
            recusas.add(std::move(r));
        }
    }
    raiz.put("recusas", std::move(recusas));
    raiz.put("etiquetas_falhas", Node::integer(etiquetas));
    raiz.put("nao_gravados", Node::integer(naoGravados));
    db::Query q(c, Q_EcoTraceFalhas);
    q.param("DE").setDateTime(dia.date());
    q.param("ATE").setDateTime(db::DateTime::fromSeconds(dia.date().seconds() + 86400));
    q.open();
    raiz.put("ecotrace_falhas", inteiro(q.value("N")));
}

// Animals per 15 minutes, from the first quarter of the day with an animal to the
// quarter of the last (or of now, on the day itself).
Node Ritmo(db::Connection& c, const db::DateTime& dia, const db::DateTime& momento) {
    std::map<int, std::int64_t> quartos;
    {
        db::Query q(c, Q_Momentos);
        q.param("DIA").setDate(dia);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const db::Value& v = q.value("DATA_INCLUSAO");
            if (v.isNull()) continue;
            const db::DateTime m = v.toDateTime();
            if (m.date().dayNumber() != dia.dayNumber()) continue;
            ++quartos[(m.hour() * 60 + m.minute()) / 15];
        }
    }
    Node ritmo = Node::list();
    if (quartos.empty()) return ritmo;
    int ultimo = quartos.rbegin()->first;
    if (momento.date().dayNumber() == dia.dayNumber())
        ultimo = std::max(ultimo, (momento.hour() * 60 + momento.minute()) / 15);
    for (int i = quartos.begin()->first; i <= ultimo; ++i) {
        Node b = Node::object();
        b.put("inicio", Node::text(doisDigitos(i / 4) + ":" + doisDigitos(i % 4 * 15)));
        const auto achou = quartos.find(i);
        b.put("n", Node::integer(achou == quartos.end() ? 0 : achou->second));
        ritmo.add(std::move(b));
    }
    return ritmo;
}

}  // namespace

namespace {
std::string DadosAntigos(db::Connection& c, const db::DateTime& dia, std::int64_t agora) {
    Node raiz = Node::object();
    raiz.put("dia", Node::text(dia.isoDate()));
    const db::DateTime momento = db::DateTime::fromSeconds(agora);
    raiz.put("estacoes", Estacoes(c, agora));
    LotesETotais(c, dia, raiz);
    raiz.put("motivos", Motivos(c, dia));
    Recusas(c, dia, raiz);
    raiz.put("ritmo", Ritmo(c, dia, momento));
    // Last: the clock, which changes every second while nothing else may.
    raiz.put("agora", Node::integer(agora));
    raiz.put("hora", Node::text(doisDigitos(momento.hour()) + ":" + doisDigitos(momento.minute()) +
                                ":" + doisDigitos(momento.second())));
    return semMarcacao(raiz.write());
}

}  // namespace

Leitor::Leitor() {}

std::string Leitor::Hoje(db::Connection& c, std::int64_t agora) {
    return DadosAntigos(c, db::DateTime::fromSeconds(agora).date(), agora);
}

std::string Leitor::Dia(db::Connection& c, const db::DateTime& dia, std::int64_t agora) {
    return DadosAntigos(c, dia, agora);
}

std::string Leitor::Metricas(double idadeLeituraS) const {
    const std::lock_guard<std::mutex> trava(metricasMutex_);
    return metricas_ +
           "# HELP controlpoint_board_reading_age_seconds How old the board's last good reading "
           "is.\n"
           "# TYPE controlpoint_board_reading_age_seconds gauge\n"
           "controlpoint_board_reading_age_seconds " +
           std::to_string(static_cast<std::int64_t>(idadeLeituraS)) + "\n";
}

std::string DadosJSON(db::Connection& c, const db::DateTime& dia, std::int64_t agora) {
    return DadosAntigos(c, dia, agora);
}

std::string RegistrosCSV(db::Connection& c, const db::DateTime& dia) {
    auto campo = [](const db::Value& v) {
        if (v.isNull()) return std::string();
        std::string t = v.toText();
        // A spreadsheet must not take a text for a formula.
        if (!t.empty() && (t[0] == '=' || t[0] == '+' || t[0] == '-' || t[0] == '@')) t = "'" + t;
        std::string out = "\"";
        for (char ch : t) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    };
    std::string csv = "sequencia;lote;brinco;cracha;sexo;idade_meses;resultado;rfid;gravado_em\r\n";
    db::Query q(c, Q_Registros);
    q.param("DIA").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        csv += q.value("SEQUENCIA_ABATE").toText() + ";" + q.value("LOTE").toText() + ";" +
               campo(q.value("NUMERO_BRINCO")) + ";" + campo(q.value("CRACHA")) + ";" +
               campo(q.value("SEXO")) + ";" + q.value("IDADE_MESES").toText() + ";" +
               campo(q.value("RESULTADO_CLASSIFICACAO")) + ";" + campo(q.value("TAG_RFID")) + ";" +
               (q.value("DATA_INCLUSAO").isNull()
                    ? std::string()
                    : q.value("DATA_INCLUSAO").toDateTime().isoDateTime()) +
               "\r\n";
    }
    return csv;
}

}  // namespace quadro
