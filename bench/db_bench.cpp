// Access-layer speed on both engines: a point query by DIA number and an insert
// whose key comes from a sequence. PostgreSQL runs when CONTROLPOINT_TEST_PG names
// a server (the test command's private cluster, or any other).

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/db/query.h"
#include "suitedb/demo_plant.h"
#include "support/test_databases.h"

namespace {

// Times a one-row SELECT and an INSERT through db::Query against one seeded database per engine.
// The first call of plant() for an engine builds the database, its connection and the list of DIA
// numbers; later calls return the same object. Both benchmarks therefore share a connection, and
// inserted rows stay for later runs. available() has to come before plant(), since it turns a
// PostgreSQL run away when no server is set.
struct Plant {
    std::unique_ptr<testdb::ScratchDatabase> database;
    // Declared after the database so that it is destroyed first.
    std::unique_ptr<db::Connection> connection;
    std::vector<std::string> numbers;
};

Plant& plant(db::Engine engine) {
    static std::map<db::Engine, Plant> plants;
    Plant& p = plants[engine];
    if (!p.database) {
        p.database = std::make_unique<testdb::ScratchDatabase>(engine, true);
        p.connection = p.database->connect();
        suitedb::seedDemo(*p.connection, db::DateTime::now().date());
        suitedb::seedExtraDias(*p.connection, 20000, db::DateTime::now().date());
        db::Query q(*p.connection, "SELECT numero_dia FROM velta_pec.dia ORDER BY id_dia");
        q.open();
        for (q.first(); !q.eof(); q.next()) p.numbers.push_back(q.value("numero_dia").toText());
    }
    return p;
}

bool available(db::Engine engine, benchmark::State& state) {
    if (engine == db::Engine::Postgres && testdb::postgresAdminServer().empty()) {
        // SkipWithError only marks the run, so callers must still return on false.
        state.SkipWithError("CONTROLPOINT_TEST_PG is not set");
        return false;
    }
    return true;
}

void BM_PointQueryByDia(benchmark::State& state, db::Engine engine) {
    if (!available(engine, state)) return;
    Plant& p = plant(engine);
    db::Query q(*p.connection,
                "SELECT D.ID_DIA, D.SEXO, D.IDADE_MESES, D.ID_RACA FROM VELTA_PEC.DIA D WHERE "
                "D.NUMERO_DIA = :NUMERO_DIA");
    std::size_t i = 0;
    for (auto _ : state) {
        // Wraps to the first number when the list runs out; the list must not be empty.
        q.param("NUMERO_DIA").setText(p.numbers[i++ % p.numbers.size()]);
        q.open();
        benchmark::DoNotOptimize(q.value("ID_DIA"));
    }
}

void BM_InsertWithSequence(benchmark::State& state, db::Engine engine) {
    if (!available(engine, state)) return;
    Plant& p = plant(engine);
    db::Query q(*p.connection,
                "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, "
                "codigo_empresa, id_lote_abate, "
                "sequencia_abate, sexo, resultado_classificacao) "
                "VALUES (nextval('velta_pec.sq_registro_abate'), :DATA, 1, 1, :SEQ, 'M', 'NR')");
    // Bound once, since the loop rebinds only SEQ.
    q.param("DATA").setDate(db::DateTime::now().date().addDays(-7));
    // Static because the library may call this function repeatedly while settling the iteration
    // count: numbers continue from 1001 instead of repeating on the same date.
    static std::int64_t sequence = 1000;
    for (auto _ : state) {
        q.param("SEQ").setInteger(++sequence);
        q.execute();
    }
}

BENCHMARK_CAPTURE(BM_PointQueryByDia, SQLite, db::Engine::Sqlite);
BENCHMARK_CAPTURE(BM_PointQueryByDia, PostgreSQL, db::Engine::Postgres);
BENCHMARK_CAPTURE(BM_InsertWithSequence, SQLite, db::Engine::Sqlite);
BENCHMARK_CAPTURE(BM_InsertWithSequence, PostgreSQL, db::Engine::Postgres);

}  // namespace

BENCHMARK_MAIN();
