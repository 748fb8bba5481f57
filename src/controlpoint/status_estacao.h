#pragma once
// What the station tells the supervisor's board: one row of its state (the status
// strip's words, the lot, the last animal), written at each outcome and every 10 s,
// and every animal of the day that ended without being stored, every failed label, as
// events, written within a second. The board is only a view: a write that fails is
// logged once and tried again later, never raised to the operator.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/sys/clock.h"

namespace controlpoint {

class StatusEstacao {
  public:
    StatusEstacao(db::Connection& db, const sys::Clock& clock) : db_(db), clock_(clock) {}

    struct Estado {
        std::string estacao;
        db::Value empresa;
        db::DateTime dataAbate;
        std::string lote;
        db::Value idLote;
        db::Value sequencia;
        std::string resultado;  // of the last animal stored ("EX", "NE", "NR")
        std::string desfecho;   // the last outcome in the operator's words
        std::string banco, etiqueta, ecotrace, leitor;
        bool bancoFalha = false, etiquetaFalha = false, ecotraceFalha = false, leitorFalha = false;
    };

    // An animal stored now, for the count of the last hour.
    void Gravou();
    // What the board counts. `tipo` and `motivo` are the kinds the board knows (RECUSA
    // at LEITURA, CONFIRMACAO or of a TECLA; NAOGRAVADO by ETIQUETA, ECOTRACE, BANCO or
    // SEMRESPOSTA; SEMRESPOSTA; CONFERIDO GRAVADO; ETIQUETA of a stored animal), `texto`
    // the operator's message, `brinco` the tag as read. Written with the next state.
    void Evento(const char* tipo, const char* motivo, const std::string& texto,
                const std::string& brinco, const db::DateTime& dataAbate);
    // Writes the state (and the events waiting) when `agora`, when events wait, or when
    // 10 s have passed since the last write. Only outside a transaction and while the
    // database answers.
    void Escreve(const Estado& estado, bool agora);
    // The operator closed the station: the board says so instead of waiting for silence.
    void Fecha(const Estado& estado);
    // Writes the state of an animal being stored inside its registration's
    // transaction, so that it costs the disk no flush of its own. Only once a write
    // outside it has shown the table there: a failing statement would take the
    // registration with it. False when not written (the caller writes after the commit).
    bool NaTransacao(const Estado& estado);

  private:
    struct Pendente {
        std::string tipo, motivo, texto, brinco;
        db::DateTime dataAbate;
        std::int64_t momento = 0;
    };
    db::Connection& db_;
    const sys::Clock& clock_;
    std::vector<Pendente> pendentes_;
    std::deque<std::int64_t> gravacoes_;  // seconds of this station's registrations
    std::int64_t ultimaEscritaMs_ = -1;
    // The last failure logged, so that a table an older database lacks says so once.
    std::string falhaRegistrada_;
    bool confiavel_ = false;
    bool falhou_ = false;  // the last write outside a registration
    // Why the last animal was not stored, until one is.
    std::string motivoUltimo_;
    // The state row; `mais` animals counted in the last hour beyond those stored.
    void Grava(const Estado& estado, std::int64_t mais, bool fechada = false);
    void GravaPendentes(const Estado& estado);
};

}  // namespace controlpoint
