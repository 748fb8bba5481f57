#pragma once
// What the supervisor's board shows of one slaughter day, read from the plant
// database: each station's card, the day's animals by lot and result, the refusals
// and disqualification reasons by count, the failed hand-offs and labels, and the
// line's rate per 15 minutes. Only reads.

#include <cstdint>
#include <string>

#include "platform/db/connection.h"

namespace quadro {

// A station is silent when its state is older than this.
inline constexpr std::int64_t kSilenciosaSegundos = 30;

// The day as JSON for the page. `agora` (seconds, the stations' clock) decides which
// stations are silent. Texts from the database are JSON strings with <, > and &
// written as escapes, so that nothing read can close a tag wherever the text lands.
std::string DadosJSON(db::Connection& c, const db::DateTime& dia, std::int64_t agora);

// The day's registrations as CSV (';' between fields, a header line, texts quoted).
std::string RegistrosCSV(db::Connection& c, const db::DateTime& dia);

// Makes the session read-only, whatever the login may do.
void SomenteLeitura(db::Connection& c);

}  // namespace quadro
