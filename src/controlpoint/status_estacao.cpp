#include "controlpoint/status_estacao.h"

#include "platform/db/query.h"
#include "platform/sys/station_log.h"
#include "platform/sys/text.h"

namespace controlpoint {

namespace {

constexpr std::int64_t kIntervaloMs = 10000;
// How long the state write waits for another process's lock on the database file.
constexpr int kEsperaBloqueioMs = 200;
// The events of a day that never reach the database (a long outage) are not kept
// without bound.
constexpr std::size_t kMaximoPendentes = 500;

constexpr const char* Q_Estado = R"(
INSERT INTO VELTA_PEC.CP_ESTACAO_STATUS
       (ESTACAO, CODIGO_EMPRESA, VISTO_EM, DATA_ABATE, LOTE, ULTIMA_SEQUENCIA, ULTIMO_RESULTADO, ULTIMO_DESFECHO,
        ANIMAIS_HORA, BANCO, BANCO_FALHA, ETIQUETA, ETIQUETA_FALHA, ECOTRACE, ECOTRACE_FALHA, LEITOR, LEITOR_FALHA,
        FECHADA_EM, ID_LOTE_ABATE, ULTIMO_MOTIVO)
VALUES (:ESTACAO, :EMPRESA, :VISTO, :DATA, :LOTE, :SEQ, :RESULTADO, :DESFECHO,
        :HORA, :BANCO, :BANCO_F, :ETIQUETA, :ETIQUETA_F, :ECOTRACE, :ECOTRACE_F, :LEITOR, :LEITOR_F,
        :FECHADA, :ID_LOTE, :MOTIVO)
ON CONFLICT (ESTACAO) DO UPDATE SET
       CODIGO_EMPRESA = EXCLUDED.CODIGO_EMPRESA, VISTO_EM = EXCLUDED.VISTO_EM, DATA_ABATE = EXCLUDED.DATA_ABATE,
       LOTE = EXCLUDED.LOTE, ULTIMA_SEQUENCIA = EXCLUDED.ULTIMA_SEQUENCIA, ULTIMO_RESULTADO = EXCLUDED.ULTIMO_RESULTADO,
       ULTIMO_DESFECHO = EXCLUDED.ULTIMO_DESFECHO, ANIMAIS_HORA = EXCLUDED.ANIMAIS_HORA, BANCO = EXCLUDED.BANCO, BANCO_FALHA = EXCLUDED.BANCO_FALHA,
       ETIQUETA = EXCLUDED.ETIQUETA, ETIQUETA_FALHA = EXCLUDED.ETIQUETA_FALHA, ECOTRACE = EXCLUDED.ECOTRACE,
       ECOTRACE_FALHA = EXCLUDED.ECOTRACE_FALHA, LEITOR = EXCLUDED.LEITOR, LEITOR_FALHA = EXCLUDED.LEITOR_FALHA,
       FECHADA_EM = EXCLUDED.FECHADA_EM, ID_LOTE_ABATE = EXCLUDED.ID_LOTE_ABATE, ULTIMO_MOTIVO = EXCLUDED.ULTIMO_MOTIVO)";

constexpr const char* Q_Evento = R"(
INSERT INTO VELTA_PEC.CP_ESTACAO_EVENTO (ID_EVENTO, ESTACAO, MOMENTO, DATA_ABATE, TIPO, TEXTO, BRINCO, MOTIVO)
VALUES (nextval('velta_pec.sq_cp_estacao_evento'), :ESTACAO, :MOMENTO, :DATA, :TIPO, :TEXTO, :BRINCO, :MOTIVO))";

// An empty text becomes a null that still carries the Text type; anything else is cut to `maximo`
// characters before binding.
void textoOuNulo(db::Param& p, const std::string& texto, std::size_t maximo) {
    if (texto.empty()) {
        p.type = db::ParamType::Text;
        p.value = db::Value();
    } else {
        p.setText(sys::firstChars(texto, maximo));
    }
}

// The last digits of a tag, which the supervisor finds on the animal; nothing for a
// field that held no tag.
std::string fimDoBrinco(const std::string& brinco) {
    const std::string t = sys::trimmed(brinco);
    if (t.empty() || t == "?") return {};
    return t.size() > 6 ? t.substr(t.size() - 6) : t;
}

// Kinds that are an animal not stored, whose reason the card shows.
bool perda(const std::string& tipo, const std::string& motivo) {
    return tipo == "NAOGRAVADO" || tipo == "SEMRESPOSTA" || (tipo == "RECUSA" && motivo != "TECLA");
}

}  // namespace

void StatusEstacao::Gravou() {
    gravacoes_.push_back(clock_.now().seconds());
    motivoUltimo_.clear();
}

void StatusEstacao::Evento(const char* tipo, const char* motivo, const std::string& texto,
                           const std::string& brinco, const db::DateTime& dataAbate) {
    if (pendentes_.size() >= kMaximoPendentes) pendentes_.erase(pendentes_.begin());
    pendentes_.push_back({tipo, motivo ? motivo : "", texto, fimDoBrinco(brinco), dataAbate,
                          clock_.now().seconds()});
    if (perda(tipo, pendentes_.back().motivo))
        motivoUltimo_ = texto;
    else if (std::string(tipo) == "CONFERIDO")
        motivoUltimo_.clear();
}

void StatusEstacao::Escreve(const Estado& e, bool agora) {
    const std::int64_t ms = clock_.milliseconds();
    // Events go out at once, unless the last write failed: then at the interval, so that
    // a database without the board's tables is not asked again at every tick.
    const bool espera = pendentes_.empty() || falhou_;
    if (!agora && espera && ultimaEscritaMs_ >= 0 && ms - ultimaEscritaMs_ < kIntervaloMs) return;
    if (db_.inTransaction() || db_.lost() || !db_.isOpen()) return;
    ultimaEscritaMs_ = ms;
    // Another process writing the file holds its lock: the board waits for the next
    // write, the operator does not wait for the board.
    const db::LockWait pressa(db_, kEsperaBloqueioMs);
    try {
        // The state and its events together: a failure leaves none written twice.
        db::Transaction escrita(db_);
        Grava(e, 0);
        GravaPendentes(e);
        escrita.commit();
        falhaRegistrada_.clear();
        confiavel_ = true;
        falhou_ = false;
    } catch (const db::LockTimeout&) {
        // Given up quietly: the file is busy, not broken; the next write tries again.
        confiavel_ = false;
        falhou_ = true;
    } catch (const db::DatabaseError& erro) {
        confiavel_ = false;
        falhou_ = true;
        // The board misses this station until the next write; the operator's work goes on.
        if (falhaRegistrada_ != erro.what()) {
            falhaRegistrada_ = erro.what();
            sys::logEvent(
                sys::EventLevel::Warning, {},
                std::string("Estado da estação não escrito para o quadro: ") + erro.what());
        }
    }
}

void StatusEstacao::GravaPendentes(const Estado& e) {
    if (pendentes_.empty()) return;
    db::Query ev(db_, Q_Evento);
    for (const Pendente& p : pendentes_) {
        ev.param("ESTACAO").setText(sys::firstChars(e.estacao, 60));
        ev.param("MOMENTO").setInteger(p.momento);
        ev.param("DATA").setDate(p.dataAbate);
        ev.param("TIPO").setText(p.tipo);
        textoOuNulo(ev.param("TEXTO"), p.texto, 300);
        textoOuNulo(ev.param("BRINCO"), p.brinco, 20);
        textoOuNulo(ev.param("MOTIVO"), p.motivo, 20);
        ev.execute();
    }
    pendentes_.clear();
}

void StatusEstacao::Fecha(const Estado& e) {
    if (db_.inTransaction() || db_.lost() || !db_.isOpen()) return;
    // Closing must not wait on another process's lock for long: the program is ending.
    const db::LockWait pressa(db_, kEsperaBloqueioMs);
    try {
        db::Transaction escrita(db_);
        Grava(e, 0, true);
        GravaPendentes(e);
        escrita.commit();
    } catch (const db::DatabaseError& erro) {
        // The board will call the station silent instead of closed.
        sys::logEvent(
            sys::EventLevel::Warning, {},
            std::string("Fechamento da estação não escrito para o quadro: ") + erro.what());
    }
}

// A database error from Grava is not caught here and reaches the caller, who owns the transaction.
// Waiting events stay queued for Escreve.
bool StatusEstacao::NaTransacao(const Estado& e) {
    if (!confiavel_ || !db_.inTransaction()) return false;
    // The animal being registered is not yet in gravacoes_, hence the 1: with 240 in the last hour
    // the row shows 241.
    Grava(e, 1);
    ultimaEscritaMs_ = clock_.milliseconds();
    return true;
}

void StatusEstacao::Grava(const Estado& e, std::int64_t mais, bool fechada) {
    db::Query q(db_, Q_Estado);
    q.param("ESTACAO").setText(sys::firstChars(e.estacao, 60));
    if (e.empresa.isNull())
        q.param("EMPRESA").clear();
    else
        q.param("EMPRESA").setInteger(e.empresa.toInt());
    q.param("VISTO").setInteger(clock_.now().seconds());
    q.param("DATA").setDate(e.dataAbate);
    textoOuNulo(q.param("LOTE"), e.lote == "?" ? "" : e.lote, 20);
    if (e.sequencia.isNull() || !e.sequencia.numeric()) {
        q.param("SEQ").type = db::ParamType::Integer;
        q.param("SEQ").clear();
    } else {
        q.param("SEQ").setInteger(e.sequencia.toInt());
    }
    textoOuNulo(q.param("RESULTADO"), e.resultado, 2);
    textoOuNulo(q.param("DESFECHO"), e.desfecho, 200);
    const std::int64_t agoraS = clock_.now().seconds();
    while (!gravacoes_.empty() && agoraS - gravacoes_.front() >= 3600) gravacoes_.pop_front();
    q.param("HORA").setInteger(static_cast<std::int64_t>(gravacoes_.size()) + mais);
    textoOuNulo(q.param("BANCO"), e.banco, 120);
    q.param("BANCO_F").setInteger(e.bancoFalha ? 1 : 0);
    textoOuNulo(q.param("ETIQUETA"), e.etiqueta, 200);
    q.param("ETIQUETA_F").setInteger(e.etiquetaFalha ? 1 : 0);
    textoOuNulo(q.param("ECOTRACE"), e.ecotrace, 200);
    q.param("ECOTRACE_F").setInteger(e.ecotraceFalha ? 1 : 0);
    textoOuNulo(q.param("LEITOR"), e.leitor, 120);
    q.param("LEITOR_F").setInteger(e.leitorFalha ? 1 : 0);
    // A station running again clears the closing of its last run.
    if (fechada) {
        q.param("FECHADA").setInteger(agoraS);
    } else {
        q.param("FECHADA").type = db::ParamType::Integer;
        q.param("FECHADA").clear();
    }
    if (e.idLote.isNull() || !e.idLote.numeric()) {
        q.param("ID_LOTE").type = db::ParamType::Integer;
        q.param("ID_LOTE").clear();
    } else {
        q.param("ID_LOTE").setInteger(e.idLote.toInt());
    }
    textoOuNulo(q.param("MOTIVO"), mais > 0 ? std::string() : motivoUltimo_, 300);
    q.execute();
}

}  // namespace controlpoint
