// A slaughter day as a plant runs it: each animal is F2, its DIA number, Enter, F9,
// F10 and F12, with the identification label written to a port that is a file.
// Reports the median and p95 of a whole animal beside the floor (one bare row
// committed), the disk flushes each animal costs, the same with 5,000 animals
// already registered that day, eight stations as processes, and the resident
// memory of the window over 3,000 registrations.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "controlpoint/control_point.h"
#include "platform/db/query.h"
#include "suitedb/demo_plant.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"
#include "ui/qt/model_window.h"

extern char** environ;

// Every flush this process asks of the disk (SQLite's journal and database files):
// the calls are counted on their way to the C library.
namespace {
std::atomic<long> flushes{0};
}

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    flushes.fetch_add(1, std::memory_order_relaxed);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    flushes.fetch_add(1, std::memory_order_relaxed);
    return real(fd);
}

namespace {

namespace fs = std::filesystem;
namespace teclas = ui::teclas;
using Clock = std::chrono::steady_clock;

constexpr int kAnimais = 300;

std::string env(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

// The demo plant with room for a long day: lot 101 takes a hundred thousand heads and
// `dias` more DIA documents arrive in its reception; `registrados` animals are already
// registered today.
struct Planta {
    std::unique_ptr<testdb::ScratchDatabase> banco;
    std::vector<std::string> dias;  // numbers not yet registered
    std::size_t proximo = 0;

    Planta(db::Engine engine, std::int64_t dias, std::int64_t registrados, bool mesmoLote = false) {
        banco = std::make_unique<testdb::ScratchDatabase>(engine, testdb::Content::Demo);
        auto c = banco->connect();
        const db::DateTime hoje = db::DateTime::now().date();
        db::Query q(*c, "SELECT COALESCE(MAX(id_gta), 0) AS G FROM velta_pec.gta");
        q.open();
        const auto primeiraGta = q.value("G").toInt() + 1;
        suitedb::seedExtraDias(*c, dias, hoje);
        db::Transaction t(*c);
        q.setSql("UPDATE velta_pec.gta SET id_recebimento_gado = 1 WHERE id_gta >= :G");
        q.param("G").setInteger(primeiraGta);
        q.execute();
        c->execute(
            "UPDATE velta_pec.lote_abate_curral SET quantidade = 100000 WHERE id_lote_abate_curral "
            "= 1");
        if (registrados > 0) {
            // In lot 101 itself (its counts grow with the day), or the way a day fills:
            // a hundred other lots of the day, 50 heads each.
            if (!mesmoLote) {
                q.setSql(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
                    "INSERT INTO velta_pec.lote_abate (id_lote_abate, numero_lote, sequencia, "
                    "data, "
                    "id_ordem_compra_gado, id_destino_abate, rastreado) "
                    "SELECT 1000 + i, 1000 + i, 10 + i, :HOJE, 1001, 1, 1 FROM n");
                q.param("HOJE").setDate(hoje);
                q.execute();
            }
            q.setSql(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) "
                "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, "
                "codigo_empresa, "
                "numero_brinco, id_lote_abate, sequencia_abate, sexo, resultado_classificacao, "
                "manual) "
                "SELECT 1000000 + i, :HOJE, 1, 'NR', CASE WHEN :MESMO = 1 THEN 1 ELSE 1000 + i % "
                "100 END, "
                "1000 + i, 'M', 'NR', 0 FROM n");
            q.param("N").setInteger(registrados);
            q.param("HOJE").setDate(hoje);
            q.param("MESMO").setInteger(mesmoLote ? 1 : 0);
            q.execute();
        }
        t.commit();
        if (engine == db::Engine::Postgres) c->execute("ANALYZE");
        q.setSql(
            "SELECT numero_dia FROM velta_pec.dia WHERE id_gta >= :G AND sexo = 'M' ORDER BY "
            "id_dia");
        q.param("G").setInteger(primeiraGta);
        q.open();
        for (q.first(); !q.eof(); q.next()) this->dias.push_back(q.value("numero_dia").toText());
    }
    const std::string& dia() { return dias.at(proximo++); }
};

// One station on the rules, as the window drives them.
struct Estacao {
    std::unique_ptr<db::Connection> conexao;
    testdb::ScriptedDialogs dialogos;
    sys::SystemClock relogio;
    std::unique_ptr<controlpoint::TF_PontoControleRastreabilidade1> tela;

    explicit Estacao(const std::string& servidor) {
        conexao = std::make_unique<db::Connection>();
        conexao->params().server = servidor;
        conexao->open();
        conexao->execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
            controlpoint::Servicos{*conexao, dialogos, relogio, testdb::kTestStation});
        tela->FormShow();
        dialogos.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));  // lot 101
        tecla(teclas::F3);
    }
    void tecla(int key) {
        int k = key;
        tela->keyDown(tela->tela.focused(), k, {});
    }
    void escolhe(int key, const char* lista) {
        tecla(key);
        tela->tela[lista].itemIndex = 0;
        int enter = teclas::Enter;
        tela->keyDown(lista, enter, {});
    }
    // Statements of the last animal's F12, and of the whole animal.
    std::uint64_t comandosF12 = 0, comandosAnimal = 0;
    // Reads and registers one animal; the time of F12 alone goes to `f12`.
    bool animal(const std::string& dia, double* f12 = nullptr) {
        const std::uint64_t antes = conexao->statements();
        tecla(teclas::F2);
        tela->tela[tela->tela.focused()].text = dia;
        tecla(teclas::Enter);
        escolhe(teclas::F9, "DBLkGenero");
        escolhe(teclas::F10, "dblkCarimbo");
        const auto inicio = Clock::now();
        const std::uint64_t antesF12 = conexao->statements();
        tecla(teclas::F12);
        if (f12) *f12 = std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
        comandosF12 = conexao->statements() - antesF12;
        comandosAnimal = conexao->statements() - antes;
        return tela->tela["lblMensagem"].text.rfind("CONFIRMADO! Seq. ", 0) == 0;
    }
};

// Labels go to a file, as a station printing to a port that is a file.
void etiquetasEmArquivo() {
    static const fs::path pasta = [] {
        fs::path p = fs::temp_directory_path() / ("cp-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    ::setenv("CONTROLPOINT_PORT_TSPRN", (pasta / "tsprn.prn").c_str(), 1);
}

bool disponivel(db::Engine engine, benchmark::State& state) {
    if (engine == db::Engine::Postgres && testdb::postgresAdminServer().empty()) {
        state.SkipWithError("CONTROLPOINT_TEST_PG is not set");
        return false;
    }
    return true;
}

long residenteKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);)
        if (linha.starts_with("VmRSS:")) return std::atol(linha.c_str() + 6);
    return 0;
}

double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(
        v.size() - 1, static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1))));
    return v[i];
}

// WAL flushes the PostgreSQL server has done so far (all sessions: a server of its own
// is needed), or -1 when the server does not flush at all (the test cluster runs
// with fsync off, so only SQLite's count means something there).
long flushesServidor(db::Connection& c) {
    db::Query fsync(c, "SELECT current_setting('fsync') AS F");
    fsync.open();
    if (fsync.value("F").toText() == "off") return -1;
    c.execute("SELECT pg_stat_force_next_flush()");
    db::Query q(c, "SELECT wal_sync AS N FROM pg_stat_wal");
    q.open();
    return static_cast<long>(q.value("N").toInt());
}

void BM_Animal(benchmark::State& state, db::Engine engine) {
    if (!disponivel(engine, state)) return;
    etiquetasEmArquivo();
    Planta planta(engine, 2 * static_cast<std::int64_t>(state.max_iterations), state.range(0),
                  state.range(1) != 0);
    Estacao estacao(planta.banco->server());
    // The floor beside it, in the same run: a bare row inserted and committed on the
    // station's own connection to the same database.
    const double piso = [&] {
        db::Connection& c = *estacao.conexao;
        c.execute("CREATE TABLE piso_ao_lado (id INTEGER PRIMARY KEY, texto VARCHAR(40))");
        db::Query q(c, "INSERT INTO piso_ao_lado (id, texto) VALUES (:ID, :TEXTO)");
        std::vector<double> v;
        for (long id = 1; id <= 200; ++id) {
            const auto inicio = Clock::now();
            db::Transaction t(c);
            q.param("ID").setInteger(id);
            q.param("TEXTO").setText("1055200019748686");
            q.execute();
            t.commit();
            v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - inicio).count());
        }
        return percentil(v, 0.5);
    }();
    std::vector<double> tempos;
    tempos.reserve(state.max_iterations);
    long flushInicio = 0;
    std::unique_ptr<db::Connection> stats;
    if (engine == db::Engine::Postgres) {
        stats = planta.banco->connect();
        flushInicio = flushesServidor(*stats);
    } else {
        flushInicio = flushes.load();
    }
    long rss100 = 0;
    for (auto _ : state) {
        if (tempos.size() == 100) rss100 = residenteKb();
        const std::string& dia = planta.dia();
        const auto inicio = Clock::now();
        const bool ok = estacao.animal(dia);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
        state.SetIterationTime(ms / 1000.0);
        tempos.push_back(ms);
        if (!ok) {
            state.SkipWithError(
                ("not registered: " + estacao.tela->tela["lblMensagem"].text).c_str());
            return;
        }
    }
    const long flushFim = engine == db::Engine::Postgres ? flushesServidor(*stats) : flushes.load();
    state.counters["median_ms"] = percentil(tempos, 0.5);
    state.counters["p95_ms"] = percentil(tempos, 0.95);
    state.counters["floor_ms"] = piso;
    state.counters["x_floor"] = percentil(tempos, 0.5) / piso;
    if (flushInicio >= 0)
        state.counters["flushes_per_animal"] =
            static_cast<double>(flushFim - flushInicio) / static_cast<double>(tempos.size());
    if (rss100 > 0)
        state.counters["rss_growth_after_100_MB"] =
            static_cast<double>(residenteKb() - rss100) / 1024.0;
    state.counters["statements_f12"] = static_cast<double>(estacao.comandosF12);
    state.counters["statements_animal"] = static_cast<double>(estacao.comandosAnimal);
}

// The floor: one bare row inserted and committed on the same kind of database.
void BM_Piso(benchmark::State& state, db::Engine engine) {
    if (!disponivel(engine, state)) return;
    testdb::ScratchDatabase banco(engine, testdb::Content::Schema);
    auto c = banco.connect();
    c->execute("CREATE TABLE piso (id INTEGER PRIMARY KEY, texto VARCHAR(40))");
    db::Query q(*c, "INSERT INTO piso (id, texto) VALUES (:ID, :TEXTO)");
    std::vector<double> tempos;
    long id = 0;
    for (auto _ : state) {
        const auto inicio = Clock::now();
        db::Transaction t(*c);
        q.param("ID").setInteger(++id);
        q.param("TEXTO").setText("1055200019748686");
        q.execute();
        t.commit();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
        state.SetIterationTime(ms / 1000.0);
        tempos.push_back(ms);
    }
    state.counters["median_ms"] = percentil(tempos, 0.5);
    state.counters["p95_ms"] = percentil(tempos, 0.95);
}

// ---- eight stations as processes ----------------------------------------------

// A station process: registers its share of the DIA numbers (one per line of the file
// named by CP_BENCH_DIAS) and writes the time of each F12 in milliseconds.
int estacaoProcesso() {
    etiquetasEmArquivo();
    std::ifstream entrada(env("CP_BENCH_DIAS"));
    std::vector<std::string> dias;
    for (std::string linha; std::getline(entrada, linha);)
        if (!linha.empty()) dias.push_back(linha);
    Estacao estacao(env("CP_BENCH_SERVIDOR"));
    const double intervalo = std::atof(env("CP_BENCH_INTERVALO_MS").c_str());
    std::ofstream saida(env("CP_BENCH_SAIDA"));
    while (!fs::exists(env("CP_BENCH_LARGADA")))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Paced stations do not move in step: each starts its second at its own moment.
    const int ordem = std::atoi(env("CP_BENCH_ORDEM").c_str());
    auto proximo =
        Clock::now() + std::chrono::microseconds(static_cast<long>(intervalo * 1000 * ordem / 8));
    for (const std::string& dia : dias) {
        if (intervalo > 0) {
            std::this_thread::sleep_until(proximo);
            proximo += std::chrono::microseconds(static_cast<long>(intervalo * 1000));
        }
        double f12 = 0;
        const bool ok = estacao.animal(dia, &f12);
        saida << (ok ? "" : "falhou ") << f12 << "\n";
    }
    return 0;
}

void BM_OitoEstacoes(benchmark::State& state) {
    if (!disponivel(db::Engine::Postgres, state)) return;
    const int estacoes = 8;
    const int porEstacao = static_cast<int>(state.range(0));
    const double intervaloMs = static_cast<double>(state.range(1));
    Planta planta(db::Engine::Postgres, std::int64_t{2} * estacoes * porEstacao, 0);
    const fs::path pasta =
        fs::temp_directory_path() / ("cp-bench-estacoes-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    const fs::path largada = pasta / "largada";
    std::vector<double> f12s;
    double segundos = 0;
    int falhas = 0;
    for (auto _ : state) {
        fs::remove(largada);
        std::vector<pid_t> filhos;
        for (int e = 0; e < estacoes; ++e) {
            std::ofstream dias(pasta / ("dias-" + std::to_string(e)));
            for (int i = 0; i < porEstacao; ++i) dias << planta.dia() << "\n";
            dias.close();
            std::vector<std::string> ambiente = {
                "CP_BENCH_ESTACAO=1",
                "CP_BENCH_SERVIDOR=" + planta.banco->server(),
                "CP_BENCH_DIAS=" + (pasta / ("dias-" + std::to_string(e))).string(),
                "CP_BENCH_SAIDA=" + (pasta / ("saida-" + std::to_string(e))).string(),
                "CP_BENCH_LARGADA=" + largada.string(),
                "CP_BENCH_INTERVALO_MS=" + std::to_string(intervaloMs),
                "CP_BENCH_ORDEM=" + std::to_string(e)};
            for (char** v = environ; *v; ++v) ambiente.emplace_back(*v);
            std::vector<char*> envp;
            envp.reserve(ambiente.size() + 1);
            for (auto& s : ambiente) envp.push_back(s.data());
            envp.push_back(nullptr);
            std::string programa = fs::read_symlink("/proc/self/exe").string();
            char* argv[] = {programa.data(), nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
                state.SkipWithError("cannot start a station");
                return;
            }
            filhos.push_back(pid);
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(1500));  // every station has its lot open
        const auto inicio = Clock::now();
        std::ofstream(largada).put('\n');
        for (pid_t pid : filhos) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        segundos = std::chrono::duration<double>(Clock::now() - inicio).count();
        state.SetIterationTime(segundos);
        for (int e = 0; e < estacoes; ++e) {
            std::ifstream saida(pasta / ("saida-" + std::to_string(e)));
            for (std::string linha; std::getline(saida, linha);) {
                if (linha.starts_with("falhou"))
                    ++falhas;
                else
                    f12s.push_back(std::atof(linha.c_str()));
            }
        }
    }
    fs::remove_all(pasta);
    state.counters["animals_per_s"] = static_cast<double>(f12s.size()) / segundos;
    state.counters["f12_p50_ms"] = percentil(f12s, 0.5);
    state.counters["f12_p99_ms"] = percentil(f12s, 0.99);
    state.counters["refused"] = falhas;
}

// ---- the window's memory over a day -------------------------------------------

void BM_MemoriaJanela(benchmark::State& state) {
    etiquetasEmArquivo();
    const int total = static_cast<int>(state.range(0));
    Planta planta(db::Engine::Sqlite, std::int64_t{2} * total, 0);
    auto conexao = planta.banco->connect();
    conexao->execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    testdb::ScriptedDialogs dialogos;
    sys::SystemClock relogio;
    controlpoint::TF_PontoControleRastreabilidade1 tela(
        {*conexao, dialogos, relogio, testdb::kTestStation});
    tela.FormShow();
    ui::qt::ModelWindow janela(tela.tela, tela);
    janela.show();
    janela.activateWindow();
    if (!QTest::qWaitForWindowActive(&janela)) {
        state.SkipWithError("the window never became active");
        return;
    }
    auto foco = [&]() -> QWidget* {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget() ? QApplication::focusWidget() : &janela;
    };
    auto aperta = [&](Qt::Key k) {
        QTest::keyClick(foco(), k);
        QApplication::processEvents();
    };
    dialogos.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
    aperta(Qt::Key_F3);
    long aos100 = 0;
    long fim = 0;
    for (auto _ : state) {
        for (int i = 1; i <= total; ++i) {
            aperta(Qt::Key_F2);
            QTest::keyClicks(foco(), QString::fromStdString(planta.dia()));
            aperta(Qt::Key_Return);
            for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10}) {
                aperta(k);
                aperta(Qt::Key_Down);
            }
            aperta(Qt::Key_F12);
            if (tela.tela["lblMensagem"].text.rfind("CONFIRMADO! Seq. ", 0) != 0) {
                state.SkipWithError(("not registered: " + tela.tela["lblMensagem"].text).c_str());
                return;
            }
            if (i == 100) aos100 = residenteKb();
        }
        fim = residenteKb();
    }
    state.counters["rss_after_100_MB"] = static_cast<double>(aos100) / 1024.0;
    state.counters["rss_at_end_MB"] = static_cast<double>(fim) / 1024.0;
    state.counters["growth_MB"] = static_cast<double>(fim - aos100) / 1024.0;
}

BENCHMARK_CAPTURE(BM_Piso, SQLite, db::Engine::Sqlite)
    ->Iterations(kAnimais)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Piso, PostgreSQL, db::Engine::Postgres)
    ->Iterations(kAnimais)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Arguments: animals already registered that day, and whether all of them are in lot 101.
BENCHMARK_CAPTURE(BM_Animal, SQLite, db::Engine::Sqlite)
    ->Args({0, 0})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Iterations(kAnimais)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Animal, PostgreSQL, db::Engine::Postgres)
    ->Args({0, 0})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Iterations(kAnimais)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The resident memory of the rules over a longer day.
BENCHMARK_CAPTURE(BM_Animal, SQLite_3000, db::Engine::Sqlite)
    ->Args({0, 0})
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Stations flat out, then at one animal a second each.
BENCHMARK(BM_OitoEstacoes)
    ->Args({100, 0})
    ->Args({30, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoriaJanela)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!env("CP_BENCH_ESTACAO").empty()) return estacaoProcesso();
    if (env("QT_QPA_PLATFORM").empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
