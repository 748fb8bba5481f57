// The station's window over a slaughter day: a real Qt window on the rules, each
// animal typed as the operator does it (F2, the DIA number key by key, Enter, F9,
// F10, F12). Reports the CPU the window costs per animal apart from the rules' (the
// time spent inside the rules' handlers is measured on their way in and taken off),
// early in the day and late in it, and the resident memory as the day grows.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controlpoint/control_point.h"
#include "platform/db/query.h"
#include "suitedb/demo_plant.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"
#include "ui/qt/model_window.h"

namespace {

namespace fs = std::filesystem;
namespace teclas = ui::teclas;

// CPU time of the calling thread (the window and the rules share it), in milliseconds.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double processoMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) * 1e3 + static_cast<double>(v.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Bytes the heap holds in use (freed memory the C library keeps is not counted).
double heapBytes() {
    return static_cast<double>(mallinfo2().uordblks);
}

long residenteKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);)
        if (linha.starts_with("VmRSS:")) return std::atol(linha.c_str() + 6);
    return 0;
}

// Hands every event to the rules, adding up the CPU they take: what is left of the
// thread's time is the window's.
class Cronometradas : public ui::ScreenEvents {
  public:
    explicit Cronometradas(ui::ScreenEvents& regras) : regras_(regras) {}
    double ms = 0;

    void keyDown(const std::string& n, int& k, ui::Modifiers m) override {
        mede([&] { regras_.keyDown(n, k, m); });
    }
    void keyPress(const std::string& n, char32_t& k) override {
        mede([&] { regras_.keyPress(n, k); });
    }
    void enter(const std::string& n) override {
        mede([&] { regras_.enter(n); });
    }
    void exit(const std::string& n) override {
        mede([&] { regras_.exit(n); });
    }
    void change(const std::string& n) override {
        mede([&] { regras_.change(n); });
    }
    void click(const std::string& n) override {
        mede([&] { regras_.click(n); });
    }
    void closeUp(const std::string& n) override {
        mede([&] { regras_.closeUp(n); });
    }
    void doubleClick(const std::string& n) override {
        mede([&] { regras_.doubleClick(n); });
    }
    void titleClick(const std::string& n, int c) override {
        mede([&] { regras_.titleClick(n, c); });
    }
    bool outOfRange(const std::string& n) override {
        bool r = false;
        mede([&] { r = regras_.outOfRange(n); });
        return r;
    }
    void tick() override {
        mede([&] { regras_.tick(); });
    }
    bool closeQuery() override { return regras_.closeQuery(); }
    void closed() override { regras_.closed(); }

  private:
    ui::ScreenEvents& regras_;
    int dentro_ = 0;
    template <class F>
    void mede(F&& f) {
        // A handler may open a dialog whose events come back here: count the outer one.
        const double inicio = dentro_++ == 0 ? cpuMs() : 0;
        try {
            f();
        } catch (...) {
            if (--dentro_ == 0) ms += cpuMs() - inicio;
            throw;
        }
        if (--dentro_ == 0) ms += cpuMs() - inicio;
    }
};

// The demo plant with `dias` more DIA documents for lot 101, which takes a hundred
// thousand heads.
std::vector<std::string> preparaDia(testdb::ScratchDatabase& banco, std::int64_t dias) {
    auto c = banco.connect();
    const db::DateTime hoje = db::DateTime::now().date();
    db::Query q(*c, "SELECT COALESCE(MAX(id_gta), 0) AS G FROM velta_pec.gta");
    q.open();
    const auto primeiraGta = q.value("G").toInt() + 1;
    suitedb::seedExtraDias(*c, dias, hoje);
    q.setSql("UPDATE velta_pec.gta SET id_recebimento_gado = 1 WHERE id_gta >= :G");
    q.param("G").setInteger(primeiraGta);
    q.execute();
    c->execute(
        "UPDATE velta_pec.lote_abate_curral SET quantidade = 100000 WHERE id_lote_abate_curral "
        "= 1");
    q.setSql(
        "SELECT numero_dia FROM velta_pec.dia WHERE id_gta >= :G AND sexo = 'M' ORDER BY id_dia");
    q.param("G").setInteger(primeiraGta);
    q.open();
    std::vector<std::string> numeros;
    for (q.first(); !q.eof(); q.next()) numeros.push_back(q.value("numero_dia").toText());
    return numeros;
}

// Per animal, over a stretch of the day: the thread's CPU, the rules' part of it, and
// the process's CPU (the label writer's thread included).
struct Trecho {
    double thread = 0, regras = 0, processo = 0;
    int animais = 0;
    void conta(const Trecho& inicio, const Trecho& fim) {
        thread = fim.thread - inicio.thread;
        regras = fim.regras - inicio.regras;
        processo = fim.processo - inicio.processo;
        animais = fim.animais - inicio.animais;
    }
    double janela() const { return animais ? (thread - regras) / animais : 0; }
};

// The heap and the resident memory at a moment, SQLite's own share of the heap apart
// (its page cache fills as the day's file grows).
struct Memoria {
    long rssKb = 0;
    double heap = 0, sqlite = 0;
    static Memoria agora() {
        return {residenteKb(), heapBytes(), static_cast<double>(sqlite3_memory_used())};
    }
};

// A station in its window on the demo plant, lot 101 chosen, its rules timed.
struct Estacao {
    testdb::ScratchDatabase banco{db::Engine::Sqlite, testdb::Content::Demo};
    std::vector<std::string> dias;
    std::size_t proximo = 0;
    std::unique_ptr<db::Connection> conexao;
    testdb::ScriptedDialogs dialogos;
    sys::SystemClock relogio;
    std::unique_ptr<controlpoint::TF_PontoControleRastreabilidade1> tela;
    std::unique_ptr<Cronometradas> eventos;
    std::unique_ptr<ui::qt::ModelWindow> janela;

    // False when the window never became active.
    bool abre(int animais) {
        dias = preparaDia(banco, std::int64_t{2} * animais);
        conexao = banco.connect();
        conexao->execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
            controlpoint::Servicos{*conexao, dialogos, relogio, testdb::kTestStation});
        tela->FormShow();
        eventos = std::make_unique<Cronometradas>(*tela);
        janela = std::make_unique<ui::qt::ModelWindow>(tela->tela, *eventos);
        janela->show();
        janela->activateWindow();
        if (!QTest::qWaitForWindowActive(janela.get())) return false;
        dialogos.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
        aperta(Qt::Key_F3);
        return true;
    }
    QWidget* foco() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget() ? QApplication::focusWidget() : janela.get();
    }
    void aperta(Qt::Key k) {
        QTest::keyClick(foco(), k);
        QApplication::processEvents();
    }
    // The next animal typed and registered; false when it was not.
    bool animal() {
        aperta(Qt::Key_F2);
        QTest::keyClicks(foco(), QString::fromStdString(dias.at(proximo++)));
        aperta(Qt::Key_Return);
        for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10}) {
            aperta(k);
            aperta(Qt::Key_Down);
        }
        aperta(Qt::Key_F12);
        return mensagem().rfind("CONFIRMADO! Seq. ", 0) == 0;
    }
    const std::string& mensagem() const { return std::as_const(tela->tela)["lblMensagem"].text; }
    Trecho agora(int animais) const { return Trecho{cpuMs(), eventos->ms, processoMs(), animais}; }
    ui::Control& grade() { return tela->tela["grdSequenciasGeradas"]; }
};

void BM_JanelaPorAnimal(benchmark::State& state) {
    const fs::path pasta = fs::temp_directory_path() / ("cp-janela-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    ::setenv("CONTROLPOINT_PORT_TSPRN", (pasta / "tsprn.prn").c_str(), 1);
    const int total = static_cast<int>(state.range(0));
    Estacao e;
    if (!e.abre(total)) {
        state.SkipWithError("the window never became active");
        return;
    }
    const int inicioDoFim = total - std::min(total / 10, 300);
    Trecho inicio, aos100, aoFimInicio, fim, cedo, tarde, todo;
    Memoria memoria100, memoriaFim;
    for (auto _ : state) {
        inicio = e.agora(0);
        for (int i = 1; i <= total; ++i) {
            if (!e.animal()) {
                state.SkipWithError(("not registered: " + e.mensagem()).c_str());
                return;
            }
            if (i == 100) {
                aos100 = e.agora(i);
                memoria100 = Memoria::agora();
            }
            if (i == inicioDoFim) aoFimInicio = e.agora(i);
        }
        fim = e.agora(total);
        memoriaFim = Memoria::agora();
    }
    // What the window pays when the day is read again otherwise than by rows on top (a
    // deletion, a row committed late by another station): the whole grid built again.
    e.grade().rowsGeneration += 1000;
    const double antesDaGrade = cpuMs();
    e.janela->sync();
    const double gradeInteira = cpuMs() - antesDaGrade;
    // The grid emptied, in the model and the window: what the heap still grew by since
    // animal 100 is the window's and the rules' own growth (the 100 rows then count
    // against it, a few bytes an animal).
    const auto linhas = e.grade().rows.size();
    e.grade().rows.clear();
    e.grade().rowsGeneration += 1000;
    e.janela->sync();
    const double heapSemGrade = heapBytes();
    todo.conta(inicio, fim);
    cedo.conta(inicio, aos100);
    tarde.conta(aoFimInicio, fim);
    state.counters["window_ms_per_animal"] = todo.janela();
    state.counters["window_ms_first_100"] = cedo.janela();
    state.counters["window_ms_last_stretch"] = tarde.janela();
    state.counters["rules_ms_per_animal"] = todo.regras / total;
    state.counters["process_cpu_ms_per_animal"] = todo.processo / total;
    state.counters["rss_after_100_MB"] = static_cast<double>(memoria100.rssKb) / 1024.0;
    state.counters["rss_at_end_MB"] = static_cast<double>(memoriaFim.rssKb) / 1024.0;
    state.counters["grid_rows"] = static_cast<double>(linhas);
    state.counters["whole_grid_rebuilt_ms"] = gradeInteira;
    if (total > 100) {
        const double depois = total - 100;
        state.counters["rss_growth_kB_per_animal"] =
            static_cast<double>(memoriaFim.rssKb - memoria100.rssKb) / depois;
        state.counters["heap_growth_B_per_animal"] = (memoriaFim.heap - memoria100.heap) / depois;
        state.counters["heap_growth_without_grid_B_per_animal"] =
            (heapSemGrade - memoria100.heap) / depois;
        state.counters["sqlite_heap_growth_B_per_animal"] =
            (memoriaFim.sqlite - memoria100.sqlite) / depois;
    }
    fs::remove_all(pasta);
}

BENCHMARK(BM_JanelaPorAnimal)->Arg(300)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* p = std::getenv("QT_QPA_PLATFORM"); !p || !*p)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
