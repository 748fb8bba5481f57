#pragma once
// The registration of one animal at the kill line, without a screen: the day's lock,
// the checks that only the database can answer, the next sequence, the row, its
// anomaly history and the hand-off, in one transaction. It answers with an outcome
// the caller shows and logs; nothing here paints, prints or asks the operator.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/value.h"

namespace controlpoint::registro {

using db::Value;

// How the day numbers its animals.
enum class Numeracao {
    Dia,      // one count for the whole day, all companies
    Empresa,  // one count per company
    Lote,     // each lot inside its own block of the day
};

struct Desfecho;

// What the registration needs to know of the lot and the station.
struct Lote {
    Value idLoteAbate;
    // Heads of the lot: per-lot numbering takes no more once they are registered
    // (null: no limit known).
    Value quantidadeCabecas;
    db::DateTime dataAbate;
    Value empresa;
    Numeracao numeracao = Numeracao::Dia;
    // A station that labels the animal at this point stores its sequence as the badge.
    bool crachaDaSequencia = false;
    // A badge read by this station may have been read by another one on the same day.
    bool confereCracha = false;
    // An RFID tag may have been read for this lot by another station.
    bool confereRFID = false;
    // The country numbers ear tags by the kill sequence: the ear tag is the sequence.
    bool brincoDaSequencia = false;
    // How long to wait for another station's registration of the same day.
    int esperaMs = 5000;
    // Label layouts whose usage is still to be stamped today: stamped inside the
    // registration, so a label costs no transaction of its own.
    std::vector<double> layoutsACarimbar;
    // What the station adds to the same transaction once the animal is in (its state
    // for the supervisor's board), so that it costs no commit of its own.
    std::function<void(db::Connection&, const Desfecho&)> naMesmaTransacao;
    // What the station reads right after a stored animal (the lot's counts): sent with
    // the commit, its answers wait on the connection for the station's own reads.
    std::vector<db::Statement> lerAposGravar;
    // The same for reads that need the stored animal (its labels'), built once its id
    // is known, just before the commit goes out.
    std::function<std::vector<db::Statement>(const Desfecho&)> lerAposGravarDe;
};

// One row of the anomaly history.
struct LinhaHistorico {
    std::string motivo;
    std::string resultado;  // "EX", "NE", or "" (stored as null)
    std::string ponto = "CAL";
};

// The animal as the operator classified it.
struct Animal {
    Value numeroBrinco, numeroCracha, tagRFID, idDIA, sexo, idIdade, idadeMeses, idRaca,
        idLinhaAbate, idEspecie, idRecebimentoGado, idTipificacao, idQualidade;
    bool manual = false;
    std::string resultado;  // "EX", "NE" or "NR"
    // In order; a motive repeated at the same point is stored once.
    std::vector<LinhaHistorico> historico;
};

enum class Tipo {
    Gravado,       // committed
    Recusado,      // a rule refused it before anything was stored
    DiaOcupado,    // another station held the day longer than the wait
    LoteEsgotado,  // the lot's heads, or its block of numbers, are all used
    NaoGravado,    // failed at a step; nothing stored
    SemResposta,   // the commit went out and the database could not say what became of it
};

// The rule that refused an animal.
enum class Regra {
    Nenhuma,
    CampoLongo,          // a text longer than its column
    BrincoJaRegistrado,  // this DIA has a registration on the day
    CrachaJaLido,        // this badge was registered on the day
    RFIDJaLido,          // this RFID tag was registered for the lot
    SequenciaEmUso,      // the row's key was taken by another program
};

// The step a registration (or the screen around it) was at when it ended without
// storing the animal, and the words the operator reads for it.
enum class Etapa {
    Nenhuma,
    ConferirAnimal,   // the screen's checks before the registration
    IniciarGravacao,  // what the screen does before it hands the animal over
    ReservarDia,      // the day's lock
    Conferencias,     // the checks inside the lock
    Sequencia,
    GravarRegistro,
    GravarHistorico,
    CarimboLayout,  // the layouts' usage of the day
    Entrega,        // the hand-off to EcoTrace
    EstadoEstacao,  // the station's state, written with the commit
    Commit,
};
const char* TextoDaEtapa(Etapa etapa);

struct Desfecho {
    Tipo tipo = Tipo::NaoGravado;
    // What was stored or sent: the id, the sequence, the badge as stored, the ear tag
    // (the sequence where the country numbers tags by it), the result and how many
    // history rows were written.
    Value id, sequencia, cracha, brinco;
    std::string resultado;
    std::size_t historico = 0;
    // The last number of the lot's block (per-lot numbering), when read.
    Value fimBloco;
    // Recusado: the rule, the field's name and length limit (CampoLongo) and the
    // sequence the DIA was registered under (BrincoJaRegistrado).
    Regra regra = Regra::Nenhuma;
    std::string campo;
    std::size_t maximo = 0;
    std::string sequenciaExistente;
    // NaoGravado, DiaOcupado, SemResposta, SequenciaEmUso: the step under way (`passo`
    // its words) and the engine's or the service's words.
    Etapa etapa = Etapa::Nenhuma;
    std::string passo, causa;
    void em(Etapa e) {
        etapa = e;
        passo = TextoDaEtapa(e);
    }
    // NaoGravado because the hand-off itself failed (not the database).
    bool entregaFalhou = false;

    bool gravado() const { return tipo == Tipo::Gravado; }
};

// The next number of the day (or of the lot's block) as the database holds it now.
struct Sequencia {
    Value sequencia;
    // Per-lot numbering: the block's last number (null without a block).
    Value fimBloco;
};
Sequencia ProximaSequencia(db::Connection& c, const Lote& lote);
// The same in two halves, for a batch: the query, and what its answer says.
db::Query ConsultaSequencia(db::Connection& c, const Lote& lote);
Sequencia LeSequencia(const db::Query& q, const Lote& lote);

// Adds one history row to a stored registration, unless it has one for that motive
// and point already.
void InsereHistorico(db::Connection& c, const Value& idRegistroAbate, const LinhaHistorico& linha);

// The hand-off, called inside the transaction once the row and its history are in;
// raising undoes the registration.
using Entrega = std::function<void(db::Connection&, const Desfecho& gravando)>;

class RegistroAbate {
  public:
    explicit RegistroAbate(db::Connection& c) : c_(c) {}

    // Registers the animal; every failure is an outcome, none raises. A commit without
    // an answer is looked up at once on a new session: the outcome is Gravado or
    // NaoGravado when the database can say, SemResposta (with the id) when it cannot.
    Desfecho Registra(const Lote& lote, const Animal& animal, const Entrega& entrega = {});

    // Whether the registration with that id (and that sequence, when given) is stored;
    // nothing when the database cannot say.
    std::optional<bool> Gravado(const Value& id, const Value& sequencia = Value());

    // Undoes a registration committed already (its history rows go with it), as one
    // whose identification label did not print; the database's words when it could
    // not, "" when it did.
    std::string Desfaz(const Value& id);

  private:
    Desfecho Transacao(const Lote& lote, const Animal& animal, const Entrega& entrega,
                       Etapa& etapa);
    void Grava(const Lote& lote, const Animal& animal, const Entrega& entrega,
               db::Transaction& transacao, Etapa& etapa);
    db::Connection& c_;
    // The row under way: what a commit without an answer had sent.
    Desfecho ultimo_;
};

// The key of the lock that serialises the registrations of one slaughter day across
// the stations.
std::int64_t ChaveRegistroDia(const db::DateTime& dataAbate);

}  // namespace controlpoint::registro
