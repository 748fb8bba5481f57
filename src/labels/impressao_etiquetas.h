#pragma once
// The identification and leather labels of the control point: which layout and port,
// the notices before printing, the fixed-width or template path, and what a failure
// undoes. The screen hands its state in through TelaEtiquetas.

#include <string>
#include <vector>

#include "labels/layout_etiqueta.h"
#include "platform/db/connection.h"
#include "records/records.h"
#include "ui/dialogs.h"

namespace etiquetas {

// The label run of a station: which labels a reprint asks for, which mode the next
// print runs in, and how the last label went. The printing below clears the modes.
struct CorridaEtiquetas {
    bool segundaVia = false;      // a second copy of the sequence typed in edtSequenciaAbate
    bool ultimaEtiqueta = false;  // the day's last label again
    bool vReimprimirEtiquetaIdentificacao = false;
    bool vReimprimirEtiquetaCouro = false;
    bool vImprimiuEtiqueta = false;
    // The last label's outcome, as the status strip shows it.
    std::string status = "Etiqueta: —";
    bool falhou = false;
    // The last label went out but its printer did not confirm it (a fault or no answer
    // to the status asked after it): what the technical line and the strip say. Nothing
    // is undone for it; "" when confirmed or not asked.
    std::string naoConfirmada;
    // The warning of an unconfirmed label among this animal's labels (the screen clears
    // it as the identification label starts): a later label that went well keeps it on
    // the strip.
    std::string avisoNaoConfirmada;
    // The layouts as last read, for this lot and day.
    CacheLayouts layouts;
};

// What label printing reads and changes on the control point screen.
struct TelaEtiquetas {
    db::Connection& db;
    ui::Dialogs& dialogs;
    ui::ScreenModel& tela;
    const controlpoint::TParametros& Parametros;
    const controlpoint::TRegistroAbate& RegistroAbate;
    CorridaEtiquetas& corrida;
    db::DateTime dataAbate;
    std::string estacao;
};

// Prints the identification label of the registration just committed, of the second
// copy typed in edtSequenciaAbate (segundaVia) or of the day's last label
// (ultimaEtiqueta). On failure the message lines say so and the error propagates: a
// new registration is then undone by whoever committed it. A label its printer took
// but did not confirm counts as printed, with corrida.naoConfirmada set. Clears the flags.
// False when nothing was printed (a reprint whose sequence is not found).
bool ImprimirEtiquetaIdentificacao(TelaEtiquetas& t);

// Prints the leather label under the same three modes, when the station and the lot
// print leather labels. A failure shows the message lines and propagates; it never
// deletes anything. Clears the flags.
bool ImprimirEtiquetaCouro(TelaEtiquetas& t);

// The layouts a new registration prints labels with (identification, leather), as
// the station and the lot are set up; layouts not set are left out.
std::vector<double> LayoutsDoRegistro(const controlpoint::TParametros& p,
                                      const controlpoint::TRegistroAbate& r);

// The message of a silent abort after a notice.
inline constexpr const char* kOperacaoAbortada = "Operation aborted";

}  // namespace etiquetas
