#pragma once
// What the supervisor's board shows of one slaughter day, read from the plant
// database: each station's card, the day's animals by lot and result, every loss by
// kind and reason, the failed hand-offs and labels, the line's pace against its target,
// its stoppages, each lot's progress and the day against the previous slaughter day.
// Only reads.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection.h"

namespace json {
class Node;
}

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
    // One animal of the day: its lot and when it was stored (local clock, seconds).
    struct Animal {
        std::int64_t lote = 0;
        std::string resultado;
        std::int64_t em = 0;
    };
    // What one reading found, for the metrics.
    struct Contagem {
        std::vector<std::pair<std::string, std::int64_t>> resultados;
        std::vector<std::pair<std::string, std::int64_t>> animaisHora;
        std::vector<std::pair<std::pair<std::string, std::string>, std::int64_t>> perdas;
        std::map<std::string, std::int64_t> situacoes;
        std::vector<std::pair<std::string, std::string>> estacoes;  // name, state
        std::vector<std::string> abertas;
        std::int64_t etiquetas = 0, ecotraceFalhas = 0, ecotraceDesfeitos = 0, paradaEmCurso = 0;
    };
    std::string Ler(db::Connection& c, const db::DateTime& dia, std::int64_t agora);
    json::Node Estacoes(db::Connection& c, const db::DateTime& dia, std::int64_t agora, bool hoje,
                        Contagem& contagem);
    void Perdas(db::Connection& c, const db::DateTime& dia, json::Node& raiz, Contagem& contagem);
    void Lotes(db::Connection& c, const db::DateTime& dia, const std::vector<Animal>& animais,
               std::int64_t ritmoHora, bool hoje, json::Node& raiz, Contagem& contagem);
    json::Node Paradas(const std::vector<Animal>& animais, std::int64_t agora, bool hoje,
                       const std::vector<std::string>& abertas, Contagem& contagem);
    json::Node DiaAnterior(db::Connection& c, const db::DateTime& dia, std::int64_t ate);
    void Expoe(const Contagem& contagem, std::size_t animais);
    std::int64_t MetaDoLote(std::int64_t numeroLote);
    static std::vector<Animal> Animais(db::Connection& c, const db::DateTime& dia);
    static json::Node Horas(const std::vector<Animal>& animais, const db::DateTime& dia,
                            std::int64_t agora, bool hoje);

    // What the board remembers of one station's row between readings.
    struct Visto {
        std::string linha;           // the row as last read, to tell a change
        std::int64_t em = 0;         // the board's time of reading that change
        std::int64_t fechadaEm = 0;  // the board's time of first reading it closed; 0 while open
    };
    std::map<std::string, Visto> vistos_;
    std::int64_t metaHora_ = 0;
    std::int64_t paradaMinutos_ = 5;
    std::map<std::int64_t, std::int64_t> metasLote_;  // by lot number; -1: no setting of its own
    // The stations the board saw open during each stoppage of today, by its start.
    std::map<std::int64_t, std::set<std::string>> paradasVistas_;
    db::DateTime anteriorDia_;
    std::vector<std::int64_t> anteriorMomentos_;  // the previous slaughter day's animals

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
