// Identification on a plant of the demo's size and on one of a million DIA documents:
// the SISBOV look-ups and the duplicate checks must not grow with the plant.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "controlpoint/control_point.h"
#include "suitedb/demo_plant.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

namespace {

// Times ResolveIdentificacao and LerBrinco on a control point screen that already has its lot
// open. station() keeps one prepared screen per pair of engine and extra DIA count, so the costly
// seeding happens once, outside the timed loops, and both benchmarks reuse it. Comparing the run
// for 0 extra documents with the one for 1,000,000 shows whether a look-up grows with the table.
struct Station {
    std::unique_ptr<testdb::ScratchDatabase> database;
    std::unique_ptr<db::Connection> connection;
    testdb::ScriptedDialogs dialogs;
    sys::SystemClock clock;
    // Built from the members above it, so it is declared last and destroyed first.
    std::unique_ptr<controlpoint::TF_PontoControleRastreabilidade1> tela;
};

Station& station(db::Engine engine, std::int64_t extraDias) {
    static std::map<std::pair<db::Engine, std::int64_t>, Station> stations;
    Station& s = stations[{engine, extraDias}];
    if (s.tela) return s;
    s.database = std::make_unique<testdb::ScratchDatabase>(engine, testdb::Content::Demo);
    s.connection = s.database->connect();
    if (extraDias > 0) suitedb::seedExtraDias(*s.connection, extraDias, db::DateTime::now().date());
    // Refreshes the planner's statistics after the bulk load, so that PostgreSQL plans for the
    // real table sizes.
    if (engine == db::Engine::Postgres) s.connection->execute("ANALYZE");
    s.connection->execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    s.tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
        controlpoint::Servicos{*s.connection, s.dialogs, s.clock, testdb::kTestStation});
    s.tela->FormShow();
    // Queued before F3 is sent, so that the answer is waiting when the lot dialog asks.
    s.dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));  // lot 101
    int f3 = ui::teclas::F3;
    s.tela->keyDown("", f3, {});
    // Sets the shortcut state directly, without an F2 key press; BM_LerBrinco relies on this
    // value.
    s.tela->operacaoTela.atalhoAcionado = ui::teclas::F2;
    return s;
}

bool available(db::Engine engine, benchmark::State& state) {
    if (engine == db::Engine::Postgres && testdb::postgresAdminServer().empty()) {
        state.SkipWithError("CONTROLPOINT_TEST_PG is not set");
        return false;
    }
    return true;
}

void BM_ResolveIdentificacao(benchmark::State& state, db::Engine engine) {
    if (!available(engine, state)) return;
    Station& s = station(engine, state.range(0));
    for (auto _ : state) {
        // Set on each pass so that a call starts from F2 whatever the previous one left there.
        s.tela->operacaoTela.atalhoAcionado = ui::teclas::F2;
        benchmark::DoNotOptimize(s.tela->ResolveIdentificacao("084421"));
    }
}

void BM_LerBrinco(benchmark::State& state, db::Engine engine) {
    if (!available(engine, state)) return;
    Station& s = station(engine, state.range(0));
    for (auto _ : state) {
        s.tela->LerBrinco("1055200019748686");
        // Keeps a refused read from passing as a valid timing.
        if (!s.tela->operacaoTela.leuBrinco) state.SkipWithError("the DIA was not accepted");
    }
}

BENCHMARK_CAPTURE(BM_ResolveIdentificacao, SQLite, db::Engine::Sqlite)
    ->Arg(0)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ResolveIdentificacao, PostgreSQL, db::Engine::Postgres)
    ->Arg(0)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LerBrinco, SQLite, db::Engine::Sqlite)
    ->Arg(0)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LerBrinco, PostgreSQL, db::Engine::Postgres)
    ->Arg(0)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
