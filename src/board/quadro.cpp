/*
 * Reads one slaughter day from the database and turns it into the board's JSON, a Prometheus text
 * and a CSV. Leitor::Ler drives a reading: each step adds its part to a JSON tree, and some also
 * fill a Contagem, from which Expoe builds the metrics when the day is today. The order counts:
 * Estacoes collects the open stations that Paradas needs, and Lotes needs the sorted animals and
 * the pace. A Leitor remembers things between readings (rows seen, stoppages watched, lot targets,
 * the earlier day), so what it reports depends on its earlier readings. Only the metrics text is
 * guarded by a mutex.
 */
#include "board/quadro.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/db/query.h"
#include "platform/json/json_writer.h"
#include "platform/sys/settings.h"

namespace quadro {

namespace {

using json::Node;

// Every column here also goes into the row text that Estacoes compares between readings, so adding
// or dropping one changes what counts as a sign of life. The order by name is what the stable sort
// of the cards later keeps within each state.
constexpr const char* Q_Estacoes = R"(
SELECT S.ESTACAO, S.VISTO_EM, S.LOTE, S.ULTIMA_SEQUENCIA, S.ULTIMO_RESULTADO, S.ULTIMO_DESFECHO, S.ANIMAIS_HORA,
       S.BANCO, S.BANCO_FALHA, S.ETIQUETA, S.ETIQUETA_FALHA, S.ECOTRACE, S.ECOTRACE_FALHA, S.LEITOR, S.LEITOR_FALHA,
       S.DATA_ABATE, S.FECHADA_EM, S.ULTIMO_MOTIVO, LA.NUMERO_LOTE, LA.SEQUENCIA SEQUENCIA_LOTE
  FROM VELTA_PEC.CP_ESTACAO_STATUS S
  LEFT JOIN VELTA_PEC.LOTE_ABATE LA ON LA.ID_LOTE_ABATE = S.ID_LOTE_ABATE
 ORDER BY S.ESTACAO)";

// The lots of the day: those dated that day and any other an animal of the day went to.
constexpr const char* Q_Lotes = R"(
SELECT LA.ID_LOTE_ABATE, LA.NUMERO_LOTE, LA.SEQUENCIA,
       (SELECT SUM(C.QUANTIDADE) FROM VELTA_PEC.LOTE_ABATE_CURRAL C
         WHERE C.ID_LOTE_ABATE = LA.ID_LOTE_ABATE) CABECAS
  FROM VELTA_PEC.LOTE_ABATE LA
 WHERE LA.DATA = :DIA
    OR LA.ID_LOTE_ABATE IN (SELECT R.ID_LOTE_ABATE FROM VELTA_PEC.REGISTRO_ABATE R WHERE R.DATA_ABATE = :DIA2)
 ORDER BY LA.SEQUENCIA, LA.ID_LOTE_ABATE)";

// No order is asked for here: Animais sorts the rows by moment in memory.
constexpr const char* Q_Animais = R"(
SELECT R.ID_LOTE_ABATE, R.RESULTADO_CLASSIFICACAO, R.DATA_INCLUSAO
  FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.DATA_ABATE = :DIA)";

// Counts rows of the anomaly history, not animals, so an animal with two reasons counts under
// both. The left join keeps a reason that has no description.
constexpr const char* Q_Motivos = R"(
SELECT H.MOTIVO_DESCLASSIFICACAO MOTIVO, M.DESCRICAO, COUNT(*) N
  FROM VELTA_PEC.HISTORICO_ANOMALIA H
  JOIN VELTA_PEC.REGISTRO_ABATE R ON R.ID_REGISTRO_ABATE = H.ID_REGISTRO_ABATE
  LEFT JOIN VELTA_PEC.MOTIVO_DESCLASSIFICACAO M ON M.SIGLA = H.MOTIVO_DESCLASSIFICACAO
 WHERE R.DATA_ABATE = :DIA
 GROUP BY H.MOTIVO_DESCLASSIFICACAO, M.DESCRICAO
 ORDER BY 3 DESC, 1)";

// ID_EVENTO settles the order of events that share a MOMENTO; Perdas hands the rows on in this
// order.
constexpr const char* Q_Eventos = R"(
SELECT E.ESTACAO, E.MOMENTO, E.TIPO, E.MOTIVO, E.BRINCO, E.TEXTO
  FROM VELTA_PEC.CP_ESTACAO_EVENTO E
 WHERE E.DATA_ABATE = :DIA
 ORDER BY E.MOMENTO DESC, E.ID_EVENTO DESC)";

// The hand-offs of the day that failed, by the call log's own moment.
constexpr const char* Q_EcoTraceFalhas = R"(
SELECT COUNT(*) N
  FROM VELTA_MAT.INTEGRACAO_LOG L
 WHERE L.DATA_HORA >= :DE AND L.DATA_HORA < :ATE
   AND L.SITUACAO <> 'Executada')";

// MAX over no rows still gives one row, holding null, which is why DiaAnterior tests the value as
// well as the end of the query.
constexpr const char* Q_DiaAnterior = R"(
SELECT MAX(R.DATA_ABATE) DIA
  FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.DATA_ABATE < :DIA)";

// The left join keeps an animal without a lot in the export, and the record's id settles the order
// of equal sequences.
constexpr const char* Q_Registros = R"(
SELECT R.SEQUENCIA_ABATE, LA.SEQUENCIA LOTE, R.NUMERO_BRINCO, R.CRACHA, R.SEXO, R.IDADE_MESES,
       R.RESULTADO_CLASSIFICACAO, R.TAG_RFID, R.DATA_INCLUSAO
  FROM VELTA_PEC.REGISTRO_ABATE R
  LEFT JOIN VELTA_PEC.LOTE_ABATE LA ON LA.ID_LOTE_ABATE = R.ID_LOTE_ABATE
 WHERE R.DATA_ABATE = :DIA
 ORDER BY R.SEQUENCIA_ABATE, R.ID_REGISTRO_ABATE)";

// A null column stays a JSON null, so the page can tell "no value" from an empty text.
Node texto(const db::Value& v) {
    return v.isNull() ? Node::null() : Node::text(v.toText());
}
Node inteiro(const db::Value& v) {
    return v.isNull() ? Node::null() : Node::integer(v.toInt());
}
// For counts, flags and ids where null and zero mean the same to the caller; where the difference
// matters, inteiro keeps the null.
std::int64_t ouZero(const db::Value& v) {
    return v.isNull() ? 0 : v.toInt();
}

// The parameter texto hides the function of that name, hence the qualified call below.
Node estado(const db::Query& q, const char* texto, const char* falha) {
    Node e = Node::object();
    e.put("texto", quadro::texto(q.value(texto)));
    e.put("falha", Node::boolean(ouZero(q.value(falha)) != 0));
    return e;
}

// <, > and & only ever stand inside JSON strings: as escapes they read the same.
std::string semMarcacao(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    // Going byte by byte does not harm UTF-8: the bytes of a multi-byte character are all above
    // 0x7F and match none of the three.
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
// Keeps only the time of day; the date in the seconds is dropped.
std::string horaDe(std::int64_t s) {
    const db::DateTime m = db::DateTime::fromSeconds(s);
    return doisDigitos(m.hour()) + ":" + doisDigitos(m.minute()) + ":" + doisDigitos(m.second());
}

// A whole number of a setting; anything else counts as absent.
std::int64_t numeroDe(const std::optional<std::string>& valor, std::int64_t seNao) {
    if (!valor) return seNao;
    // The whole text must be digits: "12" gives 12, while "12x", " 12", "+12", an empty text, a
    // number too large for 64 bits and "-3" all give seNao. As no negative number gets through, a
    // caller can pass -1 as a mark for "absent".
    std::int64_t n = 0;
    const char* fim = valor->data() + valor->size();
    const auto [p, ec] = std::from_chars(valor->data(), fim, n);
    return ec == std::errc() && p == fim && n >= 0 ? n : seNao;
}

// An animal refused or not stored; a key refused (TECLA) lost no animal.
bool ehPerda(const std::string& tipo, const std::string& motivo) {
    return tipo == "NAOGRAVADO" || (tipo == "RECUSA" && motivo != "TECLA");
}

}  // namespace

// Gives the day's animals in order of time. The callers rely on that order: back() is taken as the
// latest animal, and Paradas measures the gap between neighbours.
std::vector<Leitor::Animal> Leitor::Animais(db::Connection& c, const db::DateTime& dia) {
    std::vector<Animal> animais;
    db::Query q(c, Q_Animais);
    q.param("DIA").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        Animal a;
        a.lote = ouZero(q.value("ID_LOTE_ABATE"));
        a.resultado = q.value("RESULTADO_CLASSIFICACAO").isNull()
                          ? std::string()
                          : q.value("RESULTADO_CLASSIFICACAO").toText();
        // A missing moment becomes 0 and so sorts before every dated animal; Horas and Paradas
        // leave such animals out, while the totals still count them.
        a.em =
            q.value("DATA_INCLUSAO").isNull() ? 0 : q.value("DATA_INCLUSAO").toDateTime().seconds();
        animais.push_back(std::move(a));
    }
    std::sort(animais.begin(), animais.end(),
              [](const Animal& a, const Animal& b) { return a.em < b.em; });
    return animais;
}

namespace {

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

// The range runs from midnight up to but not including the next midnight, so a call logged at
// exactly 00:00:00 belongs to one day only. COUNT gives a row even when nothing matches, so the
// value is read without testing for the end.
std::int64_t EcoTraceFalhas(db::Connection& c, const db::DateTime& dia) {
    db::Query q(c, Q_EcoTraceFalhas);
    q.param("DE").setDateTime(dia.date());
    q.param("ATE").setDateTime(db::DateTime::fromSeconds(dia.date().seconds() + 86400));
    q.open();
    return ouZero(q.value("N"));
}

// Prometheus text format: a label value keeps \, " and line ends as escapes, and bytes
// that are not UTF-8 become U+FFFD, so no station name can break a line.
std::string rotulo(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size();) {
        const auto c = static_cast<unsigned char>(v[i]);
        // The high bits of the first byte give the length of the character: 0xC3 >> 5 is 6, so two
        // bytes; 0xE2 >> 4 is 14, so three. A continuation byte standing alone, such as 0x80,
        // matches nothing and gives 0.
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // The length is checked against the end of the text before the loop reads on, so a
        // character cut off at the end is refused without reading past it.
        bool valido = n > 0 && i + n <= v.size();
        for (std::size_t k = 1; valido && k < n; ++k)
            valido = (static_cast<unsigned char>(v[i + k]) & 0xC0) == 0x80;
        // Only one byte is skipped, so what follows a broken character survives: 0xC3 followed by
        // "A" gives U+FFFD and then "A".
        if (!valido) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out.append(v, i, n);
        i += n;
    }
    return out;
}

// The families of the exposition, each written whole under its HELP and TYPE lines.
class Exposicao {
  public:
    // Opens a family and keeps its full name for the samples that follow, so it must be called
    // before amostra, and all samples of a family before the next one. The help text goes in as it
    // is and must not hold a line break.
    void familia(const std::string& nome, const std::string& ajuda) {
        texto_ += "# HELP controlpoint_" + nome + " " + ajuda + "\n# TYPE controlpoint_" + nome +
                  " gauge\n";
        nome_ = "controlpoint_" + nome;
    }
    // Writes one line of the current family: after familia("stations", ...), amostra(3, {{"state",
    // "up"}}) adds controlpoint_stations{state="up"} 3. Label values are escaped by rotulo; label
    // names are not.
    void amostra(std::int64_t valor,
                 std::initializer_list<std::pair<const char*, std::string>> rotulos = {}) {
        texto_ += nome_;
        if (rotulos.size() > 0) {
            texto_ += "{";
            bool primeiro = true;
            for (const auto& [k, v] : rotulos) {
                texto_ += (primeiro ? "" : ",") + std::string(k) + "=\"" + rotulo(v) + "\"";
                primeiro = false;
            }
            texto_ += "}";
        }
        texto_ += " " + std::to_string(valor) + "\n";
    }
    std::string texto() const { return texto_; }

  private:
    std::string texto_;
    std::string nome_;
};

}  // namespace

void SomenteLeitura(db::Connection& c) {
    if (c.engine() == db::Engine::Postgres)
        c.execute("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    else
        c.execute("PRAGMA query_only = ON");
}

// The settings are read once, so a change takes effect only in a new Leitor. A line target of 0
// means none. The stoppage limit is 5 minutes when absent and at least 1, since with a limit of 0
// nearly every gap between animals would count as a stoppage.
Leitor::Leitor()
    : metaHora_(numeroDe(sys::setting("board_target_per_hour"), 0)),
      paradaMinutos_(
          std::max<std::int64_t>(1, numeroDe(sys::setting("board_stoppage_minutes"), 5))) {}

// Gives the target of a lot number, or the line's target when the lot has none. The answer is
// kept, also when the setting is absent (as -1), so each number is looked up once. A lot setting
// of 0 is not absent: it overrides the line's target and leaves that lot without one.
std::int64_t Leitor::MetaDoLote(std::int64_t numeroLote) {
    auto achou = metasLote_.find(numeroLote);
    if (achou == metasLote_.end())
        achou = metasLote_
                    .emplace(numeroLote, numeroDe(sys::setting("board_target_per_hour_" +
                                                               std::to_string(numeroLote)),
                                                  -1))
                    .first;
    return achou->second >= 0 ? achou->second : metaHora_;
}

// One card per station. On today, the rows are compared with the last reading: "seen" is
// the board's moment of reading a change, and a close the board's moment of reading it.
Node Leitor::Estacoes(db::Connection& c, const db::DateTime& dia, std::int64_t agora, bool hoje,
                      Contagem& contagem) {
    std::vector<std::pair<int, Node>> cartoes;
    std::set<std::string> presentes;
    db::Query q(c, Q_Estacoes);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const std::string nome = q.value("ESTACAO").toText();
        const bool doDia = !q.value("DATA_ABATE").isNull() &&
                           q.value("DATA_ABATE").toDateTime().dayNumber() == dia.dayNumber();
        // A past day shows only the stations whose row still carries that date; the other rows are
        // skipped before they can touch what is remembered of them.
        if (!hoje && !doDia) continue;
        // The whole row as one text. Null gets a mark of its own so that it differs from an empty
        // text, and each value is closed by \x02 so that "ab","c" does not read like "a","bc".
        std::string linha;
        for (std::size_t i = 0; i < q.columns().size(); ++i) {
            const db::Value& v = q.valueAt(q.recNo(), i);
            linha += (v.isNull() ? std::string("\x01") : v.toText()) + '\x02';
        }
        // A station met for the first time has an empty linha, which no row text equals, so it
        // counts as seen now. VISTO_EM matters only by changing: it is never compared with agora,
        // so a station whose clock is off is not taken for silent.
        Visto& v = vistos_[nome];
        if (v.linha != linha) {
            v.linha = linha;
            v.em = agora;
        }
        const bool fechada = !q.value("FECHADA_EM").isNull();
        // The first reading that finds the station closed fixes the moment and later ones keep it;
        // a station open again resets it to 0, so its next close gets a new moment.
        if (!fechada)
            v.fechadaEm = 0;
        else if (v.fechadaEm == 0)
            v.fechadaEm = agora;
        // Noted before the skip below, so that a closed station which has left the board is not
        // forgotten at the end. If it were, the next reading would give it a fresh close moment.
        presentes.insert(nome);
        // A station closed on an earlier day has left the board.
        if (fechada &&
            (!doDia || db::DateTime::fromSeconds(v.fechadaEm).dayNumber() < dia.dayNumber()))
            continue;
        const bool falha = ouZero(q.value("BANCO_FALHA")) || ouZero(q.value("ETIQUETA_FALHA")) ||
                           ouZero(q.value("ECOTRACE_FALHA")) || ouZero(q.value("LEITOR_FALHA"));
        const bool silenciosa = agora - v.em > kSilenciosaSegundos;
        // Closed wins over silent and silent over failing: the failure flags of a silent station
        // are as old as its last change, so they no longer say how it is now.
        const char* situacao = fechada      ? "fechada"
                               : silenciosa ? "silenciosa"
                               : falha      ? "falhando"
                                            : "ativa";
        // Place on the board, lowest first. The order differs from the precedence above: failing
        // 0, silent 1, active 2, closed 3.
        const int ordem = fechada ? 3 : silenciosa ? 1 : falha ? 0 : 2;
        contagem.situacoes[situacao] += 1;
        contagem.estacoes.emplace_back(nome, situacao);
        contagem.animaisHora.emplace_back(nome, ouZero(q.value("ANIMAIS_HORA")));
        // A silent or failing station still counts as open here, and so is listed for a stoppage
        // that is running.
        if (!fechada) contagem.abertas.push_back(nome);
        Node e = Node::object();
        e.put("estacao", Node::text(nome));
        e.put("situacao", Node::text(situacao));
        e.put("visto_em", Node::integer(v.em));
        e.put("fechada_em", fechada ? Node::integer(v.fechadaEm) : Node::null());
        e.put("lote", texto(q.value("LOTE")));
        e.put("numero_lote", inteiro(q.value("NUMERO_LOTE")));
        e.put("sequencia_lote", inteiro(q.value("SEQUENCIA_LOTE")));
        e.put("ultima_sequencia", inteiro(q.value("ULTIMA_SEQUENCIA")));
        e.put("ultimo_resultado", texto(q.value("ULTIMO_RESULTADO")));
        e.put("ultimo_desfecho", texto(q.value("ULTIMO_DESFECHO")));
        e.put("ultimo_motivo", texto(q.value("ULTIMO_MOTIVO")));
        e.put("animais_hora", inteiro(q.value("ANIMAIS_HORA")));
        e.put("banco", estado(q, "BANCO", "BANCO_FALHA"));
        e.put("etiqueta", estado(q, "ETIQUETA", "ETIQUETA_FALHA"));
        e.put("ecotrace", estado(q, "ECOTRACE", "ECOTRACE_FALHA"));
        e.put("leitor", estado(q, "LEITOR", "LEITOR_FALHA"));
        cartoes.emplace_back(ordem, std::move(e));
    }
    // Only on today: a past day skips the rows of other dates, so presentes would lack stations
    // that are still there and their memory would be lost.
    if (hoje) std::erase_if(vistos_, [&](const auto& v) { return !presentes.contains(v.first); });
    // Failing and silent first, closed last; by name within each (the query's order).
    std::stable_sort(cartoes.begin(), cartoes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Node lista = Node::list();
    for (auto& [ordem, e] : cartoes) lista.add(std::move(e));
    return lista;
}

// Every event of the day, newest first; the losses by kind and reason; the commits without
// an answer and how they were settled; the failed labels.
void Leitor::Perdas(db::Connection& c, const db::DateTime& dia, Node& raiz, Contagem& contagem) {
    Node ocorrencias = Node::list();
    // Keyed by kind and reason; a null reason and an empty one fall into the same entry.
    std::map<std::pair<std::string, std::string>, std::int64_t> porMotivo;
    std::int64_t semResposta = 0, conferidas = 0, naoGravadas = 0, etiquetas = 0, recusas = 0,
                 naoGravados = 0, ecotrace = 0;
    db::Query q(c, Q_Eventos);
    q.param("DIA").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const std::string tipo = q.value("TIPO").toText();
        const std::string motivo = q.value("MOTIVO").isNull() ? "" : q.value("MOTIVO").toText();
        // Skipped before any tally, so a refused key shows neither in the counts nor in the list
        // of events.
        if (tipo == "RECUSA" && motivo == "TECLA") continue;
        const bool perda = ehPerda(tipo, motivo);
        if (perda) porMotivo[{tipo, motivo}] += 1;
        recusas += tipo == "RECUSA";
        naoGravados += tipo == "NAOGRAVADO";
        semResposta += tipo == "SEMRESPOSTA";
        conferidas += tipo == "CONFERIDO";
        // One event can feed several counts: a NAOGRAVADO with reason SEMRESPOSTA is a loss and
        // also settles a commit left without an answer, and one with reason ETIQUETA is a loss and
        // also a failed label.
        naoGravadas += tipo == "NAOGRAVADO" && motivo == "SEMRESPOSTA";
        etiquetas += tipo == "ETIQUETA" || (tipo == "NAOGRAVADO" && motivo == "ETIQUETA");
        ecotrace += tipo == "NAOGRAVADO" && motivo == "ECOTRACE";
        Node o = Node::object();
        o.put("estacao", texto(q.value("ESTACAO")));
        o.put("hora", Node::text(horaDe(ouZero(q.value("MOMENTO")))));
        o.put("tipo", Node::text(tipo));
        o.put("motivo", texto(q.value("MOTIVO")));
        o.put("brinco", texto(q.value("BRINCO")));
        o.put("texto", texto(q.value("TEXTO")));
        o.put("perda", Node::boolean(perda));
        ocorrencias.add(std::move(o));
    }
    Node tipos = Node::list();
    std::int64_t total = 0;
    // The total equals recusas plus naoGravados, because those are the two kinds ehPerda accepts
    // once TECLA has been skipped. A new kind of loss would have to be added there.
    for (const auto& [chave, n] : porMotivo) {
        Node t = Node::object();
        t.put("tipo", Node::text(chave.first));
        t.put("motivo", chave.second.empty() ? Node::null() : Node::text(chave.second));
        t.put("n", Node::integer(n));
        tipos.add(std::move(t));
        total += n;
        contagem.perdas.emplace_back(chave, n);
    }
    Node perdas = Node::object();
    perdas.put("total", Node::integer(total));
    perdas.put("recusas", Node::integer(recusas));
    perdas.put("nao_gravados", Node::integer(naoGravados));
    perdas.put("por_motivo", std::move(tipos));
    raiz.put("perdas", std::move(perdas));
    Node sr = Node::object();
    sr.put("ocorridas", Node::integer(semResposta));
    sr.put("gravadas", Node::integer(conferidas));
    sr.put("nao_gravadas", Node::integer(naoGravadas));
    // With 5 commits unanswered, 3 found stored and 1 found not stored, 1 is pending. The floor of
    // 0 covers a day with more settlements than unanswered commits.
    sr.put("pendentes",
           Node::integer(std::max<std::int64_t>(0, semResposta - conferidas - naoGravadas)));
    raiz.put("sem_resposta", std::move(sr));
    raiz.put("etiquetas_falhas", Node::integer(etiquetas));
    contagem.etiquetas = etiquetas;
    contagem.ecotraceDesfeitos = ecotrace;
    raiz.put("ocorrencias", std::move(ocorrencias));
}

// The lots of the day: results, heads stored of the lot's heads, and at the line's pace
// from its last animal, when the rest of the lot would be done.
void Leitor::Lotes(db::Connection& c, const db::DateTime& dia, const std::vector<Animal>& animais,
                   std::int64_t ritmoHora, bool hoje, Node& raiz, Contagem& contagem) {
    // Tally of one lot. conhecido tells a lot that Q_Lotes returned from one known only through
    // its animals, for which numero, sequencia and cabecas stay 0. ultimo is the moment of its
    // latest animal.
    struct Lote {
        std::int64_t numero = 0, sequencia = 0, cabecas = 0, ex = 0, ne = 0, nr = 0, total = 0,
                     ultimo = 0;
        bool conhecido = false;
    };
    std::map<std::int64_t, Lote> lotes;
    // The map is ordered by id; this list keeps the order of the query, with lots met only through
    // animals after it.
    std::vector<std::int64_t> ordem;
    db::Query q(c, Q_Lotes);
    q.param("DIA").setDate(dia);
    q.param("DIA2").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        Lote& l = lotes[q.value("ID_LOTE_ABATE").toInt()];
        l.numero = ouZero(q.value("NUMERO_LOTE"));
        l.sequencia = ouZero(q.value("SEQUENCIA"));
        l.cabecas = ouZero(q.value("CABECAS"));
        l.conhecido = true;
        ordem.push_back(q.value("ID_LOTE_ABATE").toInt());
    }
    Node totais = Node::object();
    std::int64_t ex = 0, ne = 0, nr = 0;
    for (const Animal& a : animais) {
        Lote& l = lotes[a.lote];
        // Must be tested before total is raised: a total of 0 marks the first animal of a lot the
        // query did not return, so its id is listed once. Animals without a lot gather under id 0.
        if (!l.conhecido && l.total == 0) ordem.push_back(a.lote);
        ++l.total;
        l.ultimo = std::max(l.ultimo, a.em);
        // An animal with any other result, or none, counts only in the total, so the three need
        // not add up to it.
        if (a.resultado == "EX") ++l.ex, ++ex;
        if (a.resultado == "NE") ++l.ne, ++ne;
        if (a.resultado == "NR") ++l.nr, ++nr;
    }
    totais.put("total", Node::integer(static_cast<std::int64_t>(animais.size())));
    totais.put("EX", Node::integer(ex));
    totais.put("NE", Node::integer(ne));
    totais.put("NR", Node::integer(nr));
    // Expoe reads these three by position, so their number must stay as it is.
    contagem.resultados = {{"EX", ex}, {"NE", ne}, {"NR", nr}};
    raiz.put("totais", std::move(totais));
    Node lista = Node::list();
    for (const std::int64_t id : ordem) {
        const Lote& l = lotes[id];
        Node n = Node::object();
        // A known lot is shown by its sequence; for one the query did not return there is only the
        // id, and numero is null.
        n.put("lote", l.conhecido ? Node::integer(l.sequencia) : Node::integer(id));
        n.put("numero", l.conhecido ? Node::integer(l.numero) : Node::null());
        n.put("cabecas", Node::integer(l.cabecas));
        n.put("EX", Node::integer(l.ex));
        n.put("NE", Node::integer(l.ne));
        n.put("NR", Node::integer(l.nr));
        n.put("total", Node::integer(l.total));
        const std::int64_t meta = l.conhecido ? MetaDoLote(l.numero) : metaHora_;
        n.put("meta_hora", meta > 0 ? Node::integer(meta) : Node::null());
        const std::int64_t faltam = l.cabecas - l.total;
        // Also keeps the division below from a pace of 0. No end is foreseen for a past day, for a
        // lot not yet started, or for one with all its heads stored or no head count.
        const bool previsto = hoje && l.total > 0 && faltam > 0 && ritmoHora > 0;
        // Rounds up to the whole second: 10 heads left at 7 an hour give (36000 + 6) / 7 = 5143
        // seconds after the lot's last animal.
        n.put("fim_previsto",
              previsto ? Node::integer(l.ultimo + (faltam * 3600 + ritmoHora - 1) / ritmoHora)
                       : Node::null());
        lista.add(std::move(n));
    }
    raiz.put("lotes", std::move(lista));
    // The target of the line is the one of the lot of its latest animal.
    std::int64_t meta = metaHora_;
    // The entry is there already, since the loop over the animals made one for every lot they
    // name.
    if (!animais.empty() && lotes[animais.back().lote].conhecido)
        meta = MetaDoLote(lotes[animais.back().lote].numero);
    raiz.put("meta_hora", meta > 0 ? Node::integer(meta) : Node::null());
}

// Animals per clock hour, from the first hour with an animal to the hour of the last (or
// of now, on the day itself).
Node Leitor::Horas(const std::vector<Animal>& animais, const db::DateTime& dia, std::int64_t agora,
                   bool hoje) {
    std::map<std::int64_t, std::int64_t> porHora;
    // Moments outside the day are dropped, among them the 0 of a missing one. 06:30 is 23400
    // seconds after midnight and falls in hour 6.
    for (const Animal& a : animais)
        if (a.em >= dia.seconds() && a.em < dia.seconds() + 86400)
            ++porHora[(a.em - dia.seconds()) / 3600];
    Node horas = Node::list();
    if (porHora.empty()) return horas;
    std::int64_t ultima = porHora.rbegin()->first;
    // On today the list runs on to the current hour, so a line that stands still shows hours with
    // 0. The lower bound keeps the last hour with an animal when agora is behind it; the filter
    // above keeps that hour at 23 or less, as clamp requires.
    if (hoje) ultima = std::clamp<std::int64_t>((agora - dia.seconds()) / 3600, ultima, 23);
    for (std::int64_t h = porHora.begin()->first; h <= ultima; ++h) {
        Node b = Node::object();
        b.put("inicio", Node::text(doisDigitos(static_cast<int>(h)) + ":00"));
        b.put("n", Node::integer(porHora.contains(h) ? porHora[h] : 0));
        horas.add(std::move(b));
    }
    return horas;
}

// Gaps longer than the stoppage setting between the animals of the day, and on the day
// itself the one running since the last animal. The stations open during a stoppage are
// those the board saw open while it ran (it cannot know them of a stoppage it did not see).
Node Leitor::Paradas(const std::vector<Animal>& animais, std::int64_t agora, bool hoje,
                     const std::vector<std::string>& abertas, Contagem& contagem) {
    const std::int64_t limite = paradaMinutos_ * 60;
    Node paradas = Node::list();
    // A stoppage is known by its start, the moment of the last animal before it. That key stays
    // the same once the stoppage ends, so the stations noted while it ran are found again. Null
    // stations mean the board did not watch it, unlike an empty list.
    const auto parada = [&](std::int64_t inicio, std::int64_t fim, bool emCurso) {
        Node p = Node::object();
        p.put("inicio", Node::integer(inicio));
        // While it runs, the end and length stay null: filled from the clock, they would change
        // the JSON at every reading.
        p.put("fim", emCurso ? Node::null() : Node::integer(fim));
        p.put("segundos", emCurso ? Node::null() : Node::integer(fim - inicio));
        p.put("em_curso", Node::boolean(emCurso));
        const auto vistas = paradasVistas_.find(inicio);
        if (vistas == paradasVistas_.end()) {
            p.put("estacoes", Node::null());
        } else {
            Node e = Node::list();
            for (const std::string& nome : vistas->second) e.add(Node::text(nome));
            p.put("estacoes", std::move(e));
        }
        paradas.add(std::move(p));
    };
    std::int64_t anterior = 0;
    for (const Animal& a : animais) {
        if (a.em == 0) continue;
        // The limit itself is no stoppage: with 5 minutes, a gap of 300 seconds passes and one of
        // 301 counts. An anterior of 0 means no dated animal has come yet.
        if (anterior != 0 && a.em - anterior > limite) parada(anterior, a.em, false);
        anterior = a.em;
    }
    // A stoppage of an earlier day is no longer watched.
    std::erase_if(paradasVistas_, [&](const auto& p) {
        // The starts are moments of animals, so no stoppage of today can lie before the first
        // animal of the day. Without animals nothing is dropped.
        return !animais.empty() && hoje && p.first < animais.front().em;
    });
    if (hoje && anterior != 0 && agora - anterior > limite) {
        // Every reading adds the stations open at that moment, so one that closes during the
        // stoppage stays listed. This must come before parada, which looks the entry up.
        paradasVistas_[anterior].insert(abertas.begin(), abertas.end());
        parada(anterior, agora, true);
        contagem.paradaEmCurso = anterior;
    }
    return paradas;
}

// The last earlier slaughter day with animals: how many it had by the same time of day,
// and in all.
Node Leitor::DiaAnterior(db::Connection& c, const db::DateTime& dia, std::int64_t ate) {
    db::Query q(c, Q_DiaAnterior);
    q.param("DIA").setDate(dia);
    q.open();
    if (q.eof() || q.value("DIA").isNull()) return Node::null();
    const db::DateTime anterior = q.value("DIA").toDateTime().date();
    // The earlier day's animals are loaded once and kept until that day changes, so a record added
    // to it later does not show in these counts.
    if (anterior != anteriorDia_) {
        anteriorDia_ = anterior;
        anteriorMomentos_.clear();
        for (const Animal& a : Animais(c, anterior)) anteriorMomentos_.push_back(a.em);
    }
    // The same time of day on the earlier date: if ate is 10:00, 36000 seconds into dia, the limit
    // is 36000 seconds into the earlier day.
    const std::int64_t limite = anterior.seconds() + (ate - dia.seconds());
    const auto ateLa = std::count_if(anteriorMomentos_.begin(), anteriorMomentos_.end(),
                                     [&](std::int64_t m) { return m <= limite; });
    Node d = Node::object();
    d.put("dia", Node::text(anterior.isoDate()));
    d.put("ate_a_hora", Node::integer(ateLa));
    d.put("total", Node::integer(static_cast<std::int64_t>(anteriorMomentos_.size())));
    return d;
}

// dia must be a midnight, since Horas, DiaAnterior and the default end of day below count seconds
// from it; Hoje and Dia both cut the time off before calling.
std::string Leitor::Ler(db::Connection& c, const db::DateTime& dia, std::int64_t agora) {
    const bool hoje = db::DateTime::fromSeconds(agora).dayNumber() == dia.dayNumber();
    Contagem contagem;
    Node raiz = Node::object();
    raiz.put("dia", Node::text(dia.isoDate()));
    raiz.put("hoje", Node::boolean(hoje));
    raiz.put("parada_minutos", Node::integer(paradaMinutos_));
    // Comes before Paradas, which needs the open stations gathered here.
    raiz.put("estacoes", Estacoes(c, dia, agora, hoje, contagem));
    const std::vector<Animal> animais = Animais(c, dia);
    // The pace: on the day itself the animals of the last hour; of a past day, its animals
    // per hour between its first and its last.
    std::int64_t ritmo = 0;
    if (hoje) {
        ritmo = std::count_if(animais.begin(), animais.end(), [&](const Animal& a) {
            return a.em > agora - 3600 && a.em <= agora;
        });
    } else if (!animais.empty()) {
        // At least one hour, which also avoids dividing by zero when there is a single animal: 30
        // animals within 20 minutes give 30 an hour, not 90. Over 8 hours, 400 animals give 400 *
        // 3600 / 28800 = 50.
        const std::int64_t duracao =
            std::max<std::int64_t>(3600, animais.back().em - animais.front().em);
        ritmo = static_cast<std::int64_t>(animais.size()) * 3600 / duracao;
    }
    raiz.put("ritmo_hora", Node::integer(ritmo));
    Lotes(c, dia, animais, ritmo, hoje, raiz, contagem);
    raiz.put("ultimo_animal", animais.empty() ? Node::null() : Node::integer(animais.back().em));
    raiz.put("horas", Horas(animais, dia, agora, hoje));
    raiz.put("paradas", Paradas(animais, agora, hoje, contagem.abertas, contagem));
    // The earlier day is compared up to now on today, up to the last animal on a past day, and up
    // to 23:59:59 on a past day without animals.
    raiz.put(
        "dia_anterior",
        DiaAnterior(c, dia,
                    hoje ? agora : (animais.empty() ? dia.seconds() + 86399 : animais.back().em)));
    raiz.put("motivos", Motivos(c, dia));
    Perdas(c, dia, raiz, contagem);
    contagem.ecotraceFalhas = EcoTraceFalhas(c, dia);
    raiz.put("ecotrace_falhas", Node::integer(contagem.ecotraceFalhas));
    // Last: the clock, which changes every second while nothing else may.
    raiz.put("agora", Node::integer(agora));
    raiz.put("hora", Node::text(horaDe(agora)));
    // Reading a past day leaves the metrics as they are, because their families speak of today.
    if (hoje) Expoe(contagem, animais.size());
    return semMarcacao(raiz.write());
}

// Needs the Contagem as Lotes left it, with its three results. The text is built apart and the
// lock taken only to put it in place, so Metricas never waits for the building nor sees half a
// text.
void Leitor::Expoe(const Contagem& k, std::size_t animais) {
    Exposicao x;
    x.familia("registrations_today", "Animals stored today, by result.");
    for (const auto& [resultado, n] : k.resultados) x.amostra(n, {{"result", resultado}});
    // The animals with none of the three results: of 100 with 60, 25 and 10, it reports 5.
    x.amostra(static_cast<std::int64_t>(animais) - k.resultados[0].second - k.resultados[1].second -
                  k.resultados[2].second,
              {{"result", "none"}});
    x.familia("station_animals_last_hour", "Animals a station stored in the last hour.");
    for (const auto& [estacao, n] : k.animaisHora) x.amostra(n, {{"station", estacao}});
    x.familia("losses_today", "Animals refused or not stored today, by kind and reason.");
    for (const auto& [chave, n] : k.perdas)
        x.amostra(n, {{"kind", chave.first}, {"reason", chave.second}});
    x.familia("label_failures_today", "Labels that failed today.");
    x.amostra(k.etiquetas);
    x.familia(
        "handoff_failures_today",
        "EcoTrace hand-offs that failed today (the call log) and registrations undone by one.");
    x.amostra(k.ecotraceFalhas, {{"source", "log"}});
    x.amostra(k.ecotraceDesfeitos, {{"source", "undone"}});
    x.familia("stations", "Stations on the board, by state.");
    // A scraper's words for the board's states.
    const std::map<std::string, std::string> emIngles{
        {"ativa", "up"}, {"falhando", "failing"}, {"silenciosa", "silent"}, {"fechada", "closed"}};
    // All four states are written, with 0 for one that no station is in, so a series does not
    // vanish when its last station leaves it. A new state set in Estacoes needs an entry in
    // emIngles too, as at() throws for an unknown word.
    for (const char* s : {"ativa", "falhando", "silenciosa", "fechada"}) {
        const auto achou = k.situacoes.find(s);
        x.amostra(achou == k.situacoes.end() ? 0 : achou->second, {{"state", emIngles.at(s)}});
    }
    x.familia("station_state", "1 for each station in its state.");
    for (const auto& [estacao, situacao] : k.estacoes)
        x.amostra(1, {{"station", estacao}, {"state", emIngles.at(situacao)}});
    x.familia(
        "stoppage_running_since_seconds",
        "Board time (seconds, local clock) since which the line has stopped; 0 when it runs.");
    x.amostra(k.paradaEmCurso);
    const std::lock_guard<std::mutex> trava(metricasMutex_);
    metricas_ = x.texto();
}

std::string Leitor::Hoje(db::Connection& c, std::int64_t agora) {
    return Ler(c, db::DateTime::fromSeconds(agora).date(), agora);
}

// Today goes through Hoje whatever time of day dia carries; any other day is cut to its midnight
// first.
std::string Leitor::Dia(db::Connection& c, const db::DateTime& dia, std::int64_t agora) {
    if (dia.dayNumber() == db::DateTime::fromSeconds(agora).dayNumber()) return Hoje(c, agora);
    return Ler(c, dia.date(), agora);
}

// The age comes from the caller at the moment of asking and is added to the stored text, so it
// keeps growing even when no new reading succeeds.
std::string Leitor::Metricas(double idadeLeituraS) const {
    char idade[32];
    // to_chars writes a decimal point whatever the locale, as the format requires; NaN is a value
    // the format accepts.
    const auto [fim, ec] = std::to_chars(idade, idade + sizeof idade, idadeLeituraS);
    const std::string valor = ec == std::errc() ? std::string(idade, fim) : "NaN";
    const std::lock_guard<std::mutex> trava(metricasMutex_);
    return metricas_ +
           "# HELP controlpoint_board_reading_age_seconds How old the board's last good reading "
           "is.\n# TYPE controlpoint_board_reading_age_seconds gauge\n"
           "controlpoint_board_reading_age_seconds " +
           valor + "\n";
}

// A new Leitor has no earlier reading to compare with: every station shown counts as changed at
// agora, a closed one as closed at agora, and the stations of stoppages already over are null.
std::string DadosJSON(db::Connection& c, const db::DateTime& dia, std::int64_t agora) {
    Leitor leitor;
    return leitor.Dia(c, dia, agora);
}

std::string RegistrosCSV(db::Connection& c, const db::DateTime& dia) {
    // Puts a text in quotes and doubles those inside, so a semicolon or line break stays within
    // its field: a"b becomes "a""b" and =1+1 becomes "'=1+1". Null gives an empty field without
    // quotes.
    auto campo = [](const db::Value& v) {
        if (v.isNull()) return std::string();
        std::string t = v.toText();
        // A spreadsheet must not take a text for a formula, nor a formula behind a blank.
        if (!t.empty() && std::string_view("=+-@\t\r\n").find(t[0]) != std::string_view::npos)
            t = "'" + t;
        std::string out = "\"";
        for (char ch : t) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    };
    std::string csv = "sequencia;lote;brinco;cracha;sexo;idade_meses;resultado;rfid;gravado_em\r\n";
    db::Query q(c, Q_Registros);
    q.param("DIA").setDate(dia);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        // The fields must follow the order of the header line above. Sequence, lot, age and moment
        // go out without quotes and without passing through campo.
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
