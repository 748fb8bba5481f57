// What leaves the station for each animal, without the database: the template label
// filled from its row, the EcoTrace payload written, and reader bytes cut into packets.

#include <benchmark/benchmark.h>

#include <memory>

#include "devices/porta_serial.h"
#include "ecotrace/dados_para_json.h"
#include "etiquetas/etiqueta_zpl.h"
#include "platform/db/query.h"
#include "platform/json/json_writer.h"
#include "support/test_databases.h"

namespace {

// A row of the demo identification label, on an in-memory copy of the demo plant.
struct Linha {
    std::unique_ptr<testdb::ScratchDatabase> base;
    std::unique_ptr<db::Connection> conexao;
    std::unique_ptr<db::Query> dados;
    std::string modelo;
};

Linha& linha() {
    static Linha l;
    if (l.dados) return l;
    l.base = std::make_unique<testdb::ScratchDatabase>(db::Engine::Sqlite, testdb::Content::Demo);
    l.conexao = l.base->connect();
    db::Query layout(*l.conexao, "SELECT layout_etiqueta FROM velta_ven.layout_exp WHERE id_layout_exp = 1");
    layout.open();
    l.modelo = layout.value("layout_etiqueta").toText();
    l.dados = std::make_unique<db::Query>(
        *l.conexao, "SELECT 1 AS \"ID_REGISTRO_ABATE\", 16 AS \"SEQUENCIA\", '2026-12-15' AS \"DATA_ABATE\", "
                    "101 AS \"LOTE\", '1055200018291880' AS \"BRINCO\", '0016' AS \"CODIGO_BARRAS\", 'M' AS \"SEXO\", "
                    "'25 A 36 MESES' AS \"IDADE\", 'NELORE' AS \"RACA\", 'UE' AS \"HABILITACAO\", "
                    "'FRIGODEMO' AS \"EMPRESA\" FROM dual");
    l.dados->open();
    return l;
}

void BM_PreencheModelo(benchmark::State& state) {
    Linha& l = linha();
    for (auto _ : state) benchmark::DoNotOptimize(etiquetas::PreencheModelo(l.modelo, *l.dados, 0));
}
BENCHMARK(BM_PreencheModelo);

void BM_PayloadCorrelacionamento(benchmark::State& state) {
    Linha& l = linha();
    db::Query q(*l.conexao,
                "SELECT '2024-05-02' AS data_abate, '45.723.174/0001-19' AS st_forn_cpf_cnpj, '10.123.456-7' AS "
                "st_forn_ie, '1234, 1235' AS forn_nfs, '1500-3' AS nr_lote_abate, 16 AS nr_sequencial, "
                "30 AS nr_sequencial_final, 3 AS id_escala_abate FROM dual");
    q.open();
    for (auto _ : state) benchmark::DoNotOptimize(ecotrace::RegistroParaJSON(&q, ecotrace::MapaCorrelacionamento()));
}
BENCHMARK(BM_PayloadCorrelacionamento);

void BM_ComDataPacket(benchmark::State& state) {
    devices::ComDataPacket f;
    f.StartString = "@";
    f.StopString = "#";
    std::size_t pacotes = 0;
    f.OnPacket = [&](const std::string&) { ++pacotes; };
    std::string fluxo;
    for (int i = 0; i < 1000; ++i) fluxo += "@1055200018291880#";
    for (auto _ : state) {
        // Bytes arrive in pieces of a serial line's size.
        for (std::size_t i = 0; i < fluxo.size(); i += 8) f.recebe(fluxo.substr(i, 8));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fluxo.size()));
    benchmark::DoNotOptimize(pacotes);
}
BENCHMARK(BM_ComDataPacket);

}  // namespace

BENCHMARK_MAIN();
