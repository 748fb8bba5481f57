#pragma once
// The hand-off of a registration to EcoTrace: the correlation of the animal with its
// lot, sent inside the registration's transaction, with its call-log rows kept until
// they are on record. The exchanges run off the screen's thread through the dialogs'
// runAside; the screen asks `Enviando()` to refuse what the operator does meanwhile.

#include <functional>
#include <string>
#include <vector>

#include "ecotrace/ecotrace_client.h"
#include "platform/db/connection.h"
#include "records/records.h"
#include "ui/dialogs.h"

namespace controlpoint {

class EnvioEcoTrace {
  public:
    explicit EnvioEcoTrace(ui::Dialogs& dialogs) : dialogs_(dialogs) {}

    // The registration handed off.
    struct Animal {
        int empresa = 0;
        Value idLoteAbate;
        Value idRegistroAbate;
        Value sequenciaAbate;
    };

    // Sends the correlation of the registration just inserted, with `aoTentar` told of
    // each attempt. Raises when the hand-off failed; a registration without a
    // correlation sends nothing and leaves `aviso` saying why.
    void EnviaCorrelacionamentoEcoTrace(db::Connection& c, const Animal& animal,
                                        const std::function<void(int tentativa)>& aoTentar);
    bool Enviando() const { return enviando_; }

    // Settles the rows of the registration just ended: kept when it was stored, else
    // written again outside it. Rows that cannot be written wait for the next time;
    // the text says how many, for the station's log (empty when all are written).
    std::string AssentaLogEcoTrace(db::Connection& c, bool registroGravado);

    // Why the last hand-off sent nothing ("" when it sent or none ran).
    std::string aviso;
    // The service's refusal of the last correlation it answered ("success" false), as the
    // operator is told of it ("" when it accepted or none ran).
    std::string recusa;
    // The last hand-off's outcome, as the status strip shows it.
    std::string status = "EcoTrace: —";
    bool falhou = false;
    // The lot number of the screen at the last hand-off.
    int LoteCorrelacionamentoEcoTrace = 0;

  private:
    ui::Dialogs& dialogs_;
    bool enviando_ = false;
    // Call-log rows written inside the registration's transaction, and rows that a
    // rollback took and that are still to be written again: every attempt stays on
    // record, also a successful one whose registration was not stored.
    std::vector<ecotrace::LinhaLog> naTransacao_, pendentes_;
};

}  // namespace controlpoint
