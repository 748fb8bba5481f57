// What leaves the station for each animal, without the database: the template label
// filled from its row, the EcoTrace payload written and sent, and reader bytes cut
// into packets.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "devices/porta_serial.h"
#include "ecotrace/dados_para_json.h"
#include "labels/etiqueta_zpl.h"
#include "platform/db/query.h"
#include "platform/http/http_client.h"
#include "platform/json/json_writer.h"
#include "support/test_databases.h"
#include "ui/dialogs.h"

namespace {

// A row of the demo identification label, on an in-memory copy of the demo plant.
struct Linha {
    // Members are destroyed in reverse order, so the query goes before its connection and the
    // connection before its database. Keep this order when adding a field.
    std::unique_ptr<testdb::ScratchDatabase> base;
    std::unique_ptr<db::Connection> conexao;
    std::unique_ptr<db::Query> dados;
    std::string modelo;
};

// Builds one row on the first call and hands the same one to the label and payload benchmarks, so
// the set-up is paid once per run. A set dados marks the row as built.
Linha& linha() {
    static Linha l;
    if (l.dados) return l;
    l.base = std::make_unique<testdb::ScratchDatabase>(db::Engine::Sqlite, testdb::Content::Demo);
    l.conexao = l.base->connect();
    // The template comes from the demo plant's own layout 1. The value is read straight after
    // open, with no call to first.
    db::Query layout(*l.conexao,
                     "SELECT layout_etiqueta FROM velta_ven.layout_exp WHERE id_layout_exp = 1");
    layout.open();
    l.modelo = layout.value("layout_etiqueta").toText();
    // The row is made of constants, so the measured work does not depend on which animals the demo
    // data holds.
    l.dados = std::make_unique<db::Query>(
        *l.conexao,
        "SELECT 1 AS \"ID_REGISTRO_ABATE\", 16 AS \"SEQUENCIA\", '2026-12-15' AS \"DATA_ABATE\", "
        "101 AS \"LOTE\", '1055200018291880' AS \"BRINCO\", '0016' AS \"CODIGO_BARRAS\", 'M' AS "
        "\"SEXO\", "
        "'25 A 36 MESES' AS \"IDADE\", 'NELORE' AS \"RACA\", 'UE' AS \"HABILITACAO\", "
        "'FRIGODEMO' AS \"EMPRESA\" FROM dual");
    l.dados->open();
    return l;
}

void BM_PreencheModelo(benchmark::State& state) {
    Linha& l = linha();
    // DoNotOptimize makes the result count as used. Without it the compiler could drop the call
    // being timed.
    for (auto _ : state) benchmark::DoNotOptimize(etiquetas::PreencheModelo(l.modelo, *l.dados, 0));
}
BENCHMARK(BM_PreencheModelo);

void BM_PayloadCorrelacionamento(benchmark::State& state) {
    Linha& l = linha();
    // This query lives outside the loop and is opened once, so the timing covers building the JSON
    // and not the database read.
    db::Query q(
        *l.conexao,
        "SELECT '2024-05-02' AS data_abate, '45.723.174/0001-19' AS st_forn_cpf_cnpj, "
        "'10.123.456-7' AS "
        "st_forn_ie, '1234, 1235' AS forn_nfs, '1500-3' AS nr_lote_abate, 16 AS nr_sequencial, "
        "30 AS nr_sequencial_final, 3 AS id_escala_abate FROM dual");
    q.open();
    for (auto _ : state)
        benchmark::DoNotOptimize(ecotrace::RegistroParaJSON(&q, ecotrace::MapaCorrelacionamento()));
}
BENCHMARK(BM_PayloadCorrelacionamento);

void BM_ComDataPacket(benchmark::State& state) {
    // One receiver serves all iterations, so whatever it keeps between calls carries over from one
    // pass to the next.
    devices::ComDataPacket f;
    f.StartString = "@";
    f.StopString = "#";
    std::size_t pacotes = 0;
    f.OnPacket = [&](const std::string&) { ++pacotes; };
    std::string fluxo;
    // Each packet is 18 bytes, so the stream is 18,000 bytes, or 2,250 pieces of 8. As 18 is no
    // multiple of 8, packets start and end at varying places within a piece, but the stream itself
    // ends exactly on a stop mark.
    for (int i = 0; i < 1000; ++i) fluxo += "@1055200018291880#";
    for (auto _ : state) {
        // Bytes arrive in pieces of a serial line's size.
        for (std::size_t i = 0; i < fluxo.size(); i += 8) f.recebe(fluxo.substr(i, 8));
    }
    // Iterations times stream length lets the report show throughput in bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fluxo.size()));
    benchmark::DoNotOptimize(pacotes);
}
BENCHMARK(BM_ComDataPacket);

// One EcoTrace exchange (a POST answered at once by a local stand-in) on the caller's
// thread, and off it while the caller waits as the screen does: what keeping the
// window alive costs each exchange.
void BM_TrocaEcoTrace(benchmark::State& state) {
    httplib::Server servidor;
    servidor.Post("/api/correlacionamento", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"msg":"ok","success":true})", "application/json");
    });
    // Binding before the thread starts makes the system choose a free port and makes the number
    // known here for the address below.
    const int porta = servidor.bind_to_any_port("127.0.0.1");
    // Listening blocks until stop, so it needs its own thread. The wait that follows keeps the
    // first exchange, and the later stop, from coming before the server runs.
    std::thread escuta([&] { servidor.listen_after_bind(); });
    while (!servidor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The overrides do nothing, so no window is needed. What the benchmark uses is runAside, which
    // is inherited from ui::Dialogs.
    struct SemJanela : ui::Dialogs {
        void showModal(ui::ScreenModel&, ui::ScreenEvents&) override {}
        void showModeless(ui::ScreenModel&, ui::ScreenEvents&, std::function<void()>) override {}
        void closeAll() override {}
        void warning(const std::string&) override {}
        std::optional<std::string> inputBox(const std::string&, const std::string&,
                                            const std::string&) override {
            return std::nullopt;
        }
        void beep() override {}
        bool playSound(const std::string&) override { return false; }
    } dialogos;
    http::Client cliente;
    // Argument 0 leaves runBlocking unset. Argument 1 routes each exchange through runAside; the
    // lambda holds dialogos by reference, which works because dialogos is declared before cliente
    // and outlives it.
    if (state.range(0) != 0) {
        cliente.runBlocking = [&](const std::function<void()>& troca) { dialogos.runAside(troca); };
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(porta) + "/api/correlacionamento";
    const std::string corpo = R"({"v_nr_lote_abate":"1500-3","v_nr_sequencial":16})";
    for (auto _ : state) benchmark::DoNotOptimize(cliente.send("POST", url, corpo));
    // Stop makes the listening call return, so join can finish. Destroying the thread while it is
    // still joinable would end the program.
    servidor.stop();
    escuta.join();
}
// The two arguments run the same exchange, so the cost of waiting aside is the second time minus
// the first.
BENCHMARK(BM_TrocaEcoTrace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
