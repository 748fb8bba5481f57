#pragma once
// What the supervisor's board shows of one slaughter day, read from the plant
// database: each station's card, the day's animals by lot and result, every loss by
// kind and reason, the failed hand-offs and labels, the line's pace against its target,
// its stoppages, each lot's progress and the day against the previous slaughter day.
// Only reads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/db/connection.h"

namespace quadro {

// A station is silent when the board has not seen its row change for this long.
inline constexpr std::int64_t kSilenciosaSegundos = 30;

// Not thread-safe except Metricas: the server serializes Hoje, Dia and RegistrosCSV under one
// mutex (they share the database connection).
class Leitor {
  public:
    Leitor();  // reads the settings board_target_per_hour and board_stoppage_minutes
    // Today (the day of `agora`) as the board sees it at `agora`, the board's own clock in
    // seconds since 1970: JSON for the page. Remembers, per station, the board's time at which
    // its row last changed ("seen" is that, never the station's clock). Raises
    // db::DatabaseError when the database fails.
    std::string Hoje(db::Connection& c, std::int64_t agora);
    // A day chosen by date: JSON of the same shape, for the page, the report and the CSV.
    std::string Dia(db::Connection& c, const db::DateTime& dia, std::int64_t agora);
    // What the last Hoje read, in the Prometheus text exposition format; `idadeLeituraS` is
    // how old the board's last good reading is. Safe to call from any thread at any time.
    std::string Metricas(double idadeLeituraS) const;

  private:
    // What the board remembers of one station's row between readings.
    struct Visto {
        std::string linha;           // the row as last read, to tell a change
        std::int64_t em = 0;         // the board's time of reading that change
        std::int64_t fechadaEm = 0;  // the board's time of first reading it closed; 0 while open
    };
    std::map<std::string, Visto> vistos_;
    std::int64_t metaHora_ = 0;
    std::int64_t paradaMinutos_ = 5;

    mutable std::mutex metricasMutex_;
    std::string metricas_;  // the last Hoje's figures, without the reading age
};

// The day as JSON for the page, read by a Leitor of its own (no station history, so
// every station is seen at `agora`'s reading).
std::string DadosJSON(db::Connection& c, const db::DateTime& dia, std::int64_t agora);

// The day's registrations as CSV (';' between fields, a header line, texts quoted).
std::string RegistrosCSV(db::Connection& c, const db::DateTime& dia);

// Makes the session read-only, whatever the login may do.
void SomenteLeitura(db::Connection& c);

}  // namespace quadro
