// The supervisor's board under a control room's load, on a demo plant with 3,000
// animals of the day and eight stations: page data requests per second from four
// clients at once (without a token, and with one kept in the page's cookie, which the
// board checks at every request), and one registration pushed to 50 open pages (the time until the
// last page has it), with the board's resident memory before and after 100 pushes.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "board/servidor.h"
#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

using Clock = std::chrono::steady_clock;

// The figure is for the whole process, so board threads, client threads and the database library's
// memory all count in it. The value follows the label after blanks, which atol skips, and atol
// stops at the unit. A status file without that label gives 0.
long residenteKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);)
        if (linha.starts_with("VmRSS:")) return std::atol(linha.c_str() + 6);
    return 0;
}

// A day well under way: 3,000 animals and eight stations that wrote their state.
struct Planta {
    // Declared before the connection because members are built in this order and destroyed in
    // reverse: the connection closes first, then the scratch database goes.
    testdb::ScratchDatabase banco{db::Engine::Sqlite, testdb::Content::Demo};
    std::unique_ptr<db::Connection> c = banco.connect();
    // Starts well above the seeded ids, which run from 1000001 to 1003000, so rows added later by
    // registra() cannot collide with them.
    long long proximo = 5000000;
    Planta() {
        const db::DateTime hoje = db::DateTime::now().date();
        // The 3,000 animals and the eight station rows go in under a single commit, so another
        // connection sees the whole day or none of it.
        db::Transaction t(*c);
        // The recursive query counts i from 1 to 3000 and the remainder by 3 picks the result: 1
        // gives NE, 2 gives NR, 3 gives EX, so each result gets 1,000 animals. Sequences run from
        // 1001 to 4000.
        db::Query q(
            *c,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
            "numero_brinco, "
            "id_lote_abate, sequencia_abate, sexo, resultado_classificacao, manual, data_inclusao) "
            "SELECT 1000000 + i, :HOJE, 1, 'NR', 1, 1000 + i, 'M', CASE i % 3 WHEN 0 THEN 'EX' "
            "WHEN 1 THEN 'NE' "
            "ELSE 'NR' END, 0, :INICIO FROM n");
        q.param("HOJE").setDate(hoje);
        // Midnight of today: all the seeded animals share one inclusion time.
        q.param("INICIO").setDateTime(hoje.date());
        q.execute();
        for (int e = 1; e <= 8; ++e) {
            db::Query s(*c,
                        "INSERT INTO velta_pec.cp_estacao_status (estacao, codigo_empresa, "
                        "visto_em, data_abate, lote, "
                        "banco, etiqueta, ecotrace, leitor) VALUES (:E, 1, :V, :D, '1', 'Banco: "
                        "conectado', "
                        "'Etiqueta: OK', 'EcoTrace: —', 'Leitor: ligado')");
            s.param("E").setText("ABATE-" + std::to_string(e));
            // An hour ahead of the clock, so the stored time does not fall behind the present
            // during a run shorter than an hour.
            s.param("V").setInteger(db::DateTime::now().seconds() + 3600);
            s.param("D").setDate(hoje);
            s.execute();
        }
        t.commit();
    }
    // Adds one EX animal to lot 1 through the plant's own connection. The counter moves before
    // use, so the first row is 5000001, and the same number serves as id and as sequence.
    void registra() {
        db::Query q(*c,
                    "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, "
                    "codigo_empresa, numero_brinco, "
                    "id_lote_abate, sequencia_abate, sexo, resultado_classificacao, manual) "
                    "VALUES (:ID, :HOJE, 1, 'NR', 1, :ID, 'M', 'EX', 0)");
        q.param("ID").setInteger(++proximo);
        q.param("HOJE").setDate(db::DateTime::now().date());
        q.execute();
    }
};

// Runs a board on its own thread for as long as the object lives, leaving the benchmark's thread
// free to act as its clients.
struct Quadro {
    quadro::Servidor servidor;
    std::thread linha;
    explicit Quadro(const std::string& banco, const std::string& token = "")
        : servidor(opcoes(banco, token)) {
        // Comes before the thread starts, so that once the constructor returns the callers can ask
        // for the port and connect.
        servidor.Liga();
        linha = std::thread([this] { servidor.Roda(); });
    }
    ~Quadro() {
        // Must come before the join, which otherwise waits on a Roda() nobody told to end. The
        // fifty-page benchmark has already called it once by then, so a second call has to be
        // harmless.
        servidor.Para();
        linha.join();
    }
    // Static because the constructor's initialiser list calls it to build the server, before the
    // object is complete.
    static quadro::Opcoes opcoes(const std::string& banco, const std::string& token) {
        quadro::Opcoes o;
        o.servidor = banco;
        o.token = token;
        // Port 0 lets the system pick a free one, so clients must ask servidor.porta() for the
        // real number.
        o.porta = 0;
        o.intervaloMs = 200;
        return o;
    }
};

// The cookie a browser keeps after opening the page once with the token.
httplib::Headers biscoito(const Quadro& q, const std::string& token) {
    if (token.empty()) return {};
    httplib::Client c("127.0.0.1", q.servidor.porta());
    auto r = c.Get("/?token=" + token);
    const std::string cookie = r ? r->get_header_value("Set-Cookie") : "";
    // Keeps what stands before the first semicolon: "a=b; Path=/" becomes "a=b". If the request
    // failed the value is empty, and the requests made with it count only if they are still
    // answered with 200.
    return {{"Cookie", cookie.substr(0, cookie.find(';'))}};
}

// Measures throughput by letting four clients ask for the page's data back to back for two
// seconds. The argument chooses the case: 0 runs without a token, 1 with one, whose cookie is
// fetched once before the clock starts.
void BM_QuadroDados(benchmark::State& state) {
    Planta planta;
    const std::string token = state.range(0) ? "um-token-do-quadro-bem-comprido" : "";
    // Declared after the plant, so the board is stopped and its thread joined before the database
    // it reads is removed.
    Quadro q(planta.banco.server(), token);
    const httplib::Headers cabecalhos = biscoito(q, token);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto inicio = Clock::now();
        std::atomic<long> pedidos{0};
        std::vector<std::thread> clientes;
        clientes.reserve(4);
        for (int i = 0; i < 4; ++i)
            clientes.emplace_back([&] {
                // One client per thread, its connection kept open between requests, so the cost of
                // connecting is not paid at each one.
                httplib::Client c("127.0.0.1", q.servidor.porta());
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                // The deadline is looked at only between requests, so the last one of each client
                // may end after the two seconds. That is why the divisor below is the time
                // measured after the joins and not a fixed 2.
                while (Clock::now() - inicio < std::chrono::seconds(2)) {
                    auto r = c.Get("/api/quadro", cabecalhos);
                    // Failed or refused requests do not raise the rate.
                    if (r && r->status == 200) {
                        ++pedidos;
                        bytes = r->body.size();
                    }
                }
            });
        for (auto& t : clientes) t.join();
        const double s = std::chrono::duration<double>(Clock::now() - inicio).count();
        state.SetIterationTime(s);
        state.counters["requests_per_s"] = static_cast<double>(pedidos.load()) / s;
    }
    state.counters["json_kb"] = static_cast<double>(bytes) / 1024.0;
}

// Keeps fifty event streams open, inserts one animal per iteration and times how long it takes
// until every page's message count reaches the next target.
void BM_QuadroCinquentaPaginas(benchmark::State& state) {
    Planta planta;
    Quadro q(planta.banco.server());
    constexpr int kPaginas = 50;
    std::mutex trava;
    std::vector<long> recebidos(kPaginas, 0);
    std::vector<std::unique_ptr<httplib::Client>> clientes;
    std::vector<std::thread> paginas;
    for (int i = 0; i < kPaginas; ++i) {
        clientes.push_back(std::make_unique<httplib::Client>("127.0.0.1", q.servidor.porta()));
        // Lets a stream stay silent for two minutes before the client gives up on it.
        clientes.back()->set_read_timeout(120, 0);
        // The index is captured by value because the loop variable moves on while the thread runs.
        // The Get inside returns only when its stream ends, hence a thread for each page.
        paginas.emplace_back([&, i] {
            clientes[static_cast<std::size_t>(i)]->Get(
                "/api/eventos", [&, i](const char* d, std::size_t n) {
                    // A message is a data line closed by a blank line, two newlines in all, so a
                    // chunk with four newlines counts as two messages. One that carries data but
                    // fewer than two newlines still counts as one.
                    const long eventos = static_cast<long>(std::count(d, d + n, '\n')) / 2;
                    const std::lock_guard<std::mutex> g(trava);
                    recebidos[static_cast<std::size_t>(i)] +=
                        std::string_view(d, n).find("data: ") != std::string_view::npos
                            ? std::max(1L, eventos)
                            : 0;
                    // Returning false would make the client drop the stream.
                    return true;
                });
        });
    }
    // Takes the same lock as the receiving threads, so the counts are compared while none of them
    // is changing.
    auto todos = [&](long n) {
        const std::lock_guard<std::mutex> g(trava);
        return std::all_of(recebidos.begin(), recebidos.end(), [n](long r) { return r >= n; });
    };
    while (!todos(1)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read once every page has its first message, so the cost of opening the fifty streams stays
    // out of the growth reported at the end.
    const long rssInicio = residenteKb();
    std::vector<double> tempos;
    long esperado = 1;
    for (auto _ : state) {
        const auto inicio = Clock::now();
        planta.registra();
        // Counts are never reset, so the target climbs with them: 2 for the first registration,
        // 101 for the hundredth.
        ++esperado;
        while (!todos(esperado)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The time covers the insert, the board noticing it and the delivery, plus about a
        // millisecond of polling.
        const double s = std::chrono::duration<double>(Clock::now() - inicio).count();
        state.SetIterationTime(s);
        tempos.push_back(s * 1000);
    }
    std::sort(tempos.begin(), tempos.end());
    state.counters["open_pages"] = q.servidor.paginas();
    // With 100 times sorted this is index 50, the upper of the two middle values. It needs at
    // least one iteration to have run.
    state.counters["all_pages_median_ms"] = tempos[tempos.size() / 2];
    state.counters["rss_MB"] = static_cast<double>(residenteKb()) / 1024.0;
    state.counters["rss_growth_MB"] = static_cast<double>(residenteKb() - rssInicio) / 1024.0;
    // The page threads sit inside Get, so the clients and the board are stopped first and the
    // threads joined after. The join must happen before the vector goes, since destroying a
    // joinable thread ends the program.
    for (auto& c : clientes) c->stop();
    q.servidor.Para();
    for (auto& t : paginas) t.join();
}

// One iteration is enough, as the body itself lasts two seconds and reports its own time through
// SetIterationTime.
BENCHMARK(BM_QuadroDados)
    ->ArgName("token")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The fixed count sets both the number of pushes behind the median and the number behind the
// memory growth.
BENCHMARK(BM_QuadroCinquentaPaginas)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
