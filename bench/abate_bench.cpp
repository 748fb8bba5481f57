// A slaughter day as a plant runs it: each animal is F2, its DIA number, Enter, F9,
// F10 and F12, with the identification label written to a port that is a file.
// Reports, once the day is past its first hundred animals, the median and p95 of a
// whole animal beside the floor (one bare row committed on the station's connection,
// timed between the animals), the disk flushes each animal costs as the engine counts
// them, the same with 5,000 animals already registered that day, 1 to 8 stations as
// processes on PostgreSQL (flat out, and at one animal a second pressing F12 together),
// and the resident memory of the window over 3,000 registrations.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libpq-fe.h>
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The day's lock as a station sees it on PostgreSQL, from libpq's calls on their way to
// the library: when the statement asking for an advisory lock goes out, when its answer
// comes back, and when the COMMIT's answer comes back. Sent to answered is the wait and
// the hold; answered to committed is the hold, less what rode in one exchange with the
// lock (the server answers a pipeline's statements together).
namespace {
using Clock = std::chrono::steady_clock;

struct VistaDaTrava {
    std::mutex mutex;
    std::set<std::string> preparadasComTrava;
    std::optional<Clock::time_point> pedida, presa;
    std::vector<double> pedidaAteCommit, presaAteCommit;  // ms

    static bool pede(const char* texto) {
        return texto != nullptr && std::strstr(texto, "pg_advisory_xact_lock") != nullptr;
    }
    void enviou(bool comTrava) {
        if (!comTrava) return;
        const std::lock_guard<std::mutex> guarda(mutex);
        pedida = Clock::now();
        presa.reset();
    }
    void respondeu(const PGresult* r) {
        const std::lock_guard<std::mutex> guarda(mutex);
        if (!pedida) return;
        const ExecStatusType status = PQresultStatus(r);
        if (!presa && status == PGRES_TUPLES_OK && PQnfields(r) == 1 &&
            std::strcmp(PQfname(r, 0), "pg_advisory_xact_lock") == 0) {
            presa = Clock::now();
            return;
        }
        if (status != PGRES_COMMAND_OK) return;
        const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
        if (presa && std::strcmp(tag, "COMMIT") == 0) {
            const auto agora = Clock::now();
            pedidaAteCommit.push_back(
                std::chrono::duration<double, std::milli>(agora - *pedida).count());
            presaAteCommit.push_back(
                std::chrono::duration<double, std::milli>(agora - *presa).count());
            pedida.reset();
        } else if (std::strcmp(tag, "ROLLBACK") == 0) {
            pedida.reset();
        }
    }
};
VistaDaTrava trava;

template <typename F>
F real(const char* nome) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}
}  // namespace

extern "C" int PQsendQuery(PGconn* conn, const char* query) {
    static auto f = real<int (*)(PGconn*, const char*)>("PQsendQuery");
    trava.enviou(VistaDaTrava::pede(query));
    return f(conn, query);
}

extern "C" int PQsendQueryParams(PGconn* conn, const char* command, int nParams,
                                 const Oid* paramTypes, const char* const* paramValues,
                                 const int* paramLengths, const int* paramFormats,
                                 int resultFormat) {
    static auto f = real<int (*)(PGconn*, const char*, int, const Oid*, const char* const*,
                                 const int*, const int*, int)>("PQsendQueryParams");
    trava.enviou(VistaDaTrava::pede(command));
    return f(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
             resultFormat);
}

extern "C" int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams,
                             const Oid* paramTypes) {
    static auto f =
        real<int (*)(PGconn*, const char*, const char*, int, const Oid*)>("PQsendPrepare");
    if (VistaDaTrava::pede(query)) {
        const std::lock_guard<std::mutex> guarda(trava.mutex);
        trava.preparadasComTrava.insert(stmtName);
    }
    return f(conn, stmtName, query, nParams, paramTypes);
}

extern "C" int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams,
                                   const char* const* paramValues, const int* paramLengths,
                                   const int* paramFormats, int resultFormat) {
    static auto f =
        real<int (*)(PGconn*, const char*, int, const char* const*, const int*, const int*, int)>(
            "PQsendQueryPrepared");
    bool comTrava = false;
    {
        const std::lock_guard<std::mutex> guarda(trava.mutex);
        comTrava = trava.preparadasComTrava.contains(stmtName);
    }
    trava.enviou(comTrava);
    return f(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

extern "C" PGresult* PQgetResult(PGconn* conn) {
    static auto f = real<PGresult* (*)(PGconn*)>("PQgetResult");
    PGresult* r = f(conn);
    if (r != nullptr) trava.respondeu(r);
    return r;
}

namespace {

namespace fs = std::filesystem;
namespace teclas = ui::teclas;

constexpr int kAnimais = 300;
// Animals registered before the measuring starts: the WAL file has grown, the
// statements are prepared, the caches are warm.
constexpr int kAquecimento = 100;
// Animals whose flushes are counted, after the timed ones.
constexpr int kContados = 100;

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
    // Statements and exchanges with the server of the last animal's F12, and of the
    // whole animal; and their sums over the animals since `zera`, with the most any
    // one animal took.
    std::uint64_t comandosF12 = 0, comandosAnimal = 0, idasF12 = 0, idasAnimal = 0;
    std::uint64_t somaComandos = 0, somaIdas = 0, maisComandos = 0, maisIdas = 0, animais = 0;
    void zera() { somaComandos = somaIdas = maisComandos = maisIdas = animais = 0; }
    std::uint64_t comandosAntes = 0, idasAntes = 0;
    // Reads the animal and chooses its genus and stamp: everything before F12.
    void prepara(const std::string& dia) {
        comandosAntes = conexao->statements();
        idasAntes = conexao->roundTrips();
        tecla(teclas::F2);
        tela->tela[tela->tela.focused()].text = dia;
        tecla(teclas::Enter);
        escolhe(teclas::F9, "DBLkGenero");
        escolhe(teclas::F10, "dblkCarimbo");
    }
    // F12; its time goes to `f12`. True when the animal was registered.
    bool confirma(double* f12 = nullptr) {
        const auto inicio = Clock::now();
        const std::uint64_t comandosAntesF12 = conexao->statements();
        const std::uint64_t idasAntesF12 = conexao->roundTrips();
        tecla(teclas::F12);
        if (f12) *f12 = std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
        comandosF12 = conexao->statements() - comandosAntesF12;
        comandosAnimal = conexao->statements() - comandosAntes;
        idasF12 = conexao->roundTrips() - idasAntesF12;
        idasAnimal = conexao->roundTrips() - idasAntes;
        somaComandos += comandosAnimal;
        somaIdas += idasAnimal;
        maisComandos = std::max(maisComandos, comandosAnimal);
        maisIdas = std::max(maisIdas, idasAnimal);
        ++animais;
        return tela->tela["lblMensagem"].text.rfind("CONFIRMADO! Seq. ", 0) == 0;
    }
    bool animal(const std::string& dia) {
        prepara(dia);
        return confirma();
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

// The floor: one bare row inserted and committed on the station's own connection, to
// the same database, between its animals.
class Piso {
  public:
    explicit Piso(db::Connection& c) : c_(criaTabela(c)), insercao_(c, kInsercao) {}
    // The time of one row, in milliseconds.
    double linha() {
        const auto inicio = Clock::now();
        db::Transaction t(c_);
        insercao_.param("ID").setInteger(++id_);
        insercao_.param("TEXTO").setText("1055200019748686");
        insercao_.execute();
        t.commit();
        return std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
    }

  private:
    static constexpr const char* kInsercao =
        "INSERT INTO piso_ao_lado (id, texto) VALUES (:ID, :TEXTO)";
    static db::Connection& criaTabela(db::Connection& c) {
        c.execute("CREATE TABLE piso_ao_lado (id INTEGER PRIMARY KEY, texto VARCHAR(40))");
        return c;
    }
    db::Connection& c_;
    db::Query insercao_;
    long id_ = 0;
};

// The flushes the engine made over `n` more animals, per animal: on SQLite the calls
// this process made; on PostgreSQL the server's own WAL sync count (all its sessions and
// processes: a server of the benchmark's own is needed), read once the station's session
// has sent its statistics and the server's processes have had time to send theirs.
// -1 when the server does not flush at all (fsync off).
double flushesPorAnimal(Estacao& estacao, Planta& planta, db::Connection* servidor, int n) {
    auto conta = [&]() -> long {
        if (servidor == nullptr) return flushes.load();
        estacao.conexao->execute("SELECT pg_stat_force_next_flush()");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        db::Query q(*servidor, "SELECT wal_sync AS N FROM pg_stat_wal");
        q.open();
        return static_cast<long>(q.value("N").toInt());
    };
    if (servidor != nullptr) {
        db::Query fsync(*servidor, "SELECT current_setting('fsync') AS F");
        fsync.open();
        if (fsync.value("F").toText() != "on") return -1;
    }
    const long antes = conta();
    for (int i = 0; i < n; ++i)
        if (!estacao.animal(planta.dia())) return -1;
    return static_cast<double>(conta() - antes) / n;
}

void relataTempos(benchmark::State& state, const std::vector<double>& animais,
                  const std::vector<double>& pisos) {
    state.counters["median_ms"] = percentil(animais, 0.5);
    state.counters["p95_ms"] = percentil(animais, 0.95);
    state.counters["floor_median_ms"] = percentil(pisos, 0.5);
    state.counters["floor_p95_ms"] = percentil(pisos, 0.95);
    state.counters["x_floor"] = percentil(animais, 0.5) / percentil(pisos, 0.5);
    state.counters["x_floor_p95"] = percentil(animais, 0.95) / percentil(pisos, 0.95);
}

// Each iteration is one whole animal and one floor row, both timed, once the first
// hundred animals (each with its floor row) have gone in untimed.
void BM_Animal(benchmark::State& state, db::Engine engine) {
    if (!disponivel(engine, state)) return;
    etiquetasEmArquivo();
    const auto medidos = static_cast<std::int64_t>(state.max_iterations);
    Planta planta(engine, 2 * (kAquecimento + medidos + kContados), state.range(0),
                  state.range(1) != 0);
    Estacao estacao(planta.banco->server());
    Piso piso(*estacao.conexao);
    for (int i = 0; i < kAquecimento; ++i) {
        if (!estacao.animal(planta.dia())) {
            state.SkipWithError(
                ("not registered: " + estacao.tela->tela["lblMensagem"].text).c_str());
            return;
        }
        piso.linha();
    }
    std::vector<double> animais, pisos, f12s;
    estacao.zera();
    const std::size_t travasAntes = trava.presaAteCommit.size();
    const long rssAntes = residenteKb();
    for (auto _ : state) {
        const std::string& dia = planta.dia();
        const auto inicio = Clock::now();
        estacao.prepara(dia);
        double f12 = 0;
        const bool ok = estacao.confirma(&f12);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
        f12s.push_back(f12);
        state.SetIterationTime(ms / 1000.0);
        if (!ok) {
            state.SkipWithError(
                ("not registered: " + estacao.tela->tela["lblMensagem"].text).c_str());
            return;
        }
        animais.push_back(ms);
        pisos.push_back(piso.linha());
    }
    const long rssDepois = residenteKb();
    relataTempos(state, animais, pisos);
    state.counters["f12_median_ms"] = percentil(f12s, 0.5);
    if (engine == db::Engine::Postgres) {
        const std::vector<double> presa(
            trava.presaAteCommit.begin() + static_cast<std::ptrdiff_t>(travasAntes),
            trava.presaAteCommit.end());
        const std::vector<double> pedida(
            trava.pedidaAteCommit.begin() + static_cast<std::ptrdiff_t>(travasAntes),
            trava.pedidaAteCommit.end());
        state.counters["lock_ask_to_commit_ms"] = percentil(pedida, 0.5);
        state.counters["lock_answer_to_commit_ms"] = percentil(presa, 0.5);
        state.counters["round_trips_f12"] = static_cast<double>(estacao.idasF12);
        state.counters["round_trips_animal"] =
            static_cast<double>(estacao.somaIdas) / static_cast<double>(estacao.animais);
        state.counters["round_trips_animal_max"] = static_cast<double>(estacao.maisIdas);
    }
    state.counters["rss_growth_MB"] = static_cast<double>(rssDepois - rssAntes) / 1024.0;
    state.counters["statements_f12"] = static_cast<double>(estacao.comandosF12);
    state.counters["statements_animal"] =
        static_cast<double>(estacao.somaComandos) / static_cast<double>(estacao.animais);
    state.counters["statements_animal_max"] = static_cast<double>(estacao.maisComandos);
    std::unique_ptr<db::Connection> servidor;
    if (engine == db::Engine::Postgres) {
        servidor = planta.banco->connect();
        db::Query fsync(*servidor, "SELECT current_setting('fsync') AS F");
        fsync.open();
        state.SetLabel("server fsync " + fsync.value("F").toText());
    }
    const double porAnimal = flushesPorAnimal(estacao, planta, servidor.get(), kContados);
    if (porAnimal >= 0) state.counters["flushes_per_animal"] = porAnimal;
}

// ---- stations as processes ----------------------------------------------------

constexpr int kAquecimentoEstacao = 5;  // animals each station registers before the start

std::int64_t nanos(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The start, as the parent wrote it: the moment on the machine's monotonic clock (the
// same in every process) at which every station starts its first animal.
Clock::time_point esperaLargada(const fs::path& largada) {
    while (!fs::exists(largada)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ifstream entrada(largada);
    std::int64_t ns = 0;
    entrada >> ns;
    return Clock::time_point(std::chrono::nanoseconds(ns));
}

// A station process: registers the DIA numbers of the file CP_BENCH_DIAS, the first few
// before it says it is ready, and writes the time of each F12 ("f12 MS"), of each hold of
// the day's lock ("trava MS MS": from asking, and from its answer, to the commit's
// answer) and the moment it finished ("fim NS"). Paced, each animal has its slot of
// CP_BENCH_INTERVALO_MS: read and chosen in the slot's first half, F12 at its middle,
// the same moment at every station (CP_BENCH_JUNTAS=1) or each station at its own.
int estacaoProcesso() {
    etiquetasEmArquivo();
    std::ifstream entrada(env("CP_BENCH_DIAS"));
    std::vector<std::string> dias;
    for (std::string linha; std::getline(entrada, linha);)
        if (!linha.empty()) dias.push_back(linha);
    Estacao estacao(env("CP_BENCH_SERVIDOR"));
    std::ofstream saida(env("CP_BENCH_SAIDA"));
    for (std::size_t i = 0; i < dias.size() && i < kAquecimentoEstacao; ++i)
        if (!estacao.animal(dias[i])) saida << "falhou\n";
    trava.pedidaAteCommit.clear();
    trava.presaAteCommit.clear();
    std::ofstream(env("CP_BENCH_PRONTA")).put('\n');
    const Clock::time_point largada = esperaLargada(env("CP_BENCH_LARGADA"));
    const auto intervalo =
        std::chrono::milliseconds(std::atoi(env("CP_BENCH_INTERVALO_MS").c_str()));
    const auto desvio = env("CP_BENCH_JUNTAS") == "1"
                            ? Clock::duration::zero()
                            : intervalo * std::atoi(env("CP_BENCH_ORDEM").c_str()) /
                                  std::atoi(env("CP_BENCH_ESTACOES").c_str());
    std::this_thread::sleep_until(largada);
    for (std::size_t i = kAquecimentoEstacao; i < dias.size(); ++i) {
        const auto f12 = largada + desvio + intervalo * static_cast<long>(i - kAquecimentoEstacao) +
                         intervalo / 2;
        if (intervalo.count() > 0) std::this_thread::sleep_until(f12 - intervalo / 2);
        estacao.prepara(dias[i]);
        if (intervalo.count() > 0) std::this_thread::sleep_until(f12);
        double ms = 0;
        const bool ok = estacao.confirma(&ms);
        saida << (ok ? "f12 " : "falhou ") << ms << "\n";
    }
    saida << "fim " << nanos(Clock::now()) << "\n";
    for (std::size_t i = 0; i < trava.presaAteCommit.size(); ++i)
        saida << "trava " << trava.pedidaAteCommit[i] << " " << trava.presaAteCommit[i] << "\n";
    return 0;
}

pid_t iniciaEstacao(const std::vector<std::string>& ordens) {
    std::vector<std::string> ambiente = ordens;
    ambiente.emplace_back("CP_BENCH_ESTACAO=1");
    for (char** v = environ; *v; ++v) ambiente.emplace_back(*v);
    std::vector<char*> envp;
    envp.reserve(ambiente.size() + 1);
    for (auto& s : ambiente) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string programa = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {programa.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// What the stations wrote, all together.
struct Resultado {
    std::vector<double> f12s, pedidaAteCommit, presaAteCommit;
    int falhas = 0;
    std::int64_t fim = 0;  // the last station's finish, in monotonic nanoseconds

    void le(const fs::path& arquivo) {
        std::ifstream saida(arquivo);
        for (std::string tipo; saida >> tipo;) {
            if (tipo == "fim") {
                std::int64_t ns = 0;
                saida >> ns;
                fim = std::max(fim, ns);
            } else if (tipo == "trava") {
                double a = 0, b = 0;
                saida >> a >> b;
                pedidaAteCommit.push_back(a);
                presaAteCommit.push_back(b);
            } else {
                double ms = 0;
                saida >> ms;
                if (tipo == "f12")
                    f12s.push_back(ms);
                else
                    ++falhas;
            }
        }
    }
};

// Waits for every station to say it is ready, for up to two minutes.
bool esperaProntas(const fs::path& pasta, int estacoes) {
    const auto prazo = Clock::now() + std::chrono::minutes(2);
    for (int e = 0; e < estacoes; ++e)
        while (!fs::exists(pasta / ("pronta-" + std::to_string(e))))
            if (Clock::now() > prazo)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// Arguments: stations, animals each, the interval between one station's animals (0:
// flat out) and whether the stations press F12 at the same moment.
void BM_Estacoes(benchmark::State& state) {
    if (!disponivel(db::Engine::Postgres, state)) return;
    const auto estacoes = static_cast<int>(state.range(0));
    const auto porEstacao = static_cast<int>(state.range(1));
    Planta planta(db::Engine::Postgres,
                  std::int64_t{2} * estacoes * (porEstacao + kAquecimentoEstacao), 0);
    const fs::path pasta =
        fs::temp_directory_path() / ("cp-bench-estacoes-" + std::to_string(::getpid()));
    Resultado r;
    double segundos = 0;
    for (auto _ : state) {
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        std::vector<pid_t> filhos;
        for (int e = 0; e < estacoes; ++e) {
            const std::string n = std::to_string(e);
            std::ofstream dias(pasta / ("dias-" + n));
            for (int i = 0; i < porEstacao + kAquecimentoEstacao; ++i) dias << planta.dia() << "\n";
            dias.close();
            const pid_t pid = iniciaEstacao({
                "CP_BENCH_SERVIDOR=" + planta.banco->server(),
                "CP_BENCH_DIAS=" + (pasta / ("dias-" + n)).string(),
                "CP_BENCH_SAIDA=" + (pasta / ("saida-" + n)).string(),
                "CP_BENCH_PRONTA=" + (pasta / ("pronta-" + n)).string(),
                "CP_BENCH_LARGADA=" + (pasta / "largada").string(),
                "CP_BENCH_INTERVALO_MS=" + std::to_string(state.range(2)),
                "CP_BENCH_JUNTAS=" + std::to_string(state.range(3)),
                "CP_BENCH_ORDEM=" + n,
                "CP_BENCH_ESTACOES=" + std::to_string(estacoes),
            });
            if (pid > 0) filhos.push_back(pid);
        }
        const bool prontas =
            static_cast<int>(filhos.size()) == estacoes && esperaProntas(pasta, estacoes);
        const Clock::time_point largada = Clock::now() + std::chrono::milliseconds(200);
        {
            std::ofstream(pasta / "largada.tmp") << nanos(largada) << "\n";
            fs::rename(pasta / "largada.tmp", pasta / "largada");
        }
        for (pid_t pid : filhos) {
            if (!prontas) ::kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (!prontas) {
            state.SkipWithError("a station did not get ready");
            return;
        }
        for (int e = 0; e < estacoes; ++e) r.le(pasta / ("saida-" + std::to_string(e)));
        segundos = static_cast<double>(r.fim - nanos(largada)) / 1e9;
        state.SetIterationTime(segundos);
    }
    fs::remove_all(pasta);
    if (state.range(2) == 0)
        state.counters["animals_per_s"] = static_cast<double>(r.f12s.size()) / segundos;
    state.counters["f12_p50_ms"] = percentil(r.f12s, 0.5);
    state.counters["f12_p99_ms"] = percentil(r.f12s, 0.99);
    state.counters["lock_ask_to_commit_p50_ms"] = percentil(r.pedidaAteCommit, 0.5);
    state.counters["lock_ask_to_commit_p99_ms"] = percentil(r.pedidaAteCommit, 0.99);
    state.counters["lock_answer_to_commit_p50_ms"] = percentil(r.presaAteCommit, 0.5);
    state.counters["lock_answer_to_commit_p99_ms"] = percentil(r.presaAteCommit, 0.99);
    state.counters["refused"] = r.falhas;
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
// Stations flat out, then at one animal a second each, pressing F12 together and apart.
BENCHMARK(BM_Estacoes)
    ->ArgNames({"stations", "animals", "interval_ms", "together"})
    ->Args({1, 300, 0, 0})
    ->Args({2, 200, 0, 0})
    ->Args({4, 200, 0, 0})
    ->Args({8, 200, 0, 0})
    ->Args({8, 30, 1000, 1})
    ->Args({8, 30, 1000, 0})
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
