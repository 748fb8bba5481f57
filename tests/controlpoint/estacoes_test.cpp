// Several stations of a plant as separate processes on one database, as a plant runs
// them: this test program starts copies of itself, each one station, and they confirm
// at the same moment. Threads of one process hid a race that processes show.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "board/servidor.h"
#include "controlpoint/tela_fixture.h"
#include "support/servico_ecotrace.h"

// Runs a plant's stations as separate processes against one database and checks what they leave
// there, on their own screens, and on the supervisor's board. The fixture spawns this same program
// again with a filter for one plain test, which plays a station and takes its orders from
// CP_ESTACAO_* environment variables. Parent and children meet through files in a temporary
// folder: a station writes a ".pronta" file once its first animal is read, waits for the shared
// "largada" file, then writes one result line per animal. A test first starts its stations with
// inicia() and then calls corre(), which gives the start, waits for every exit and returns the
// lines. Some tests also open a screen in the parent process, as one more station of the same day.
extern char** environ;

namespace {

namespace teclas = ui::teclas;
namespace fs = std::filesystem;

// Unset and empty variables read the same, because a null from getenv becomes "". The parent can
// therefore pass every order every time and leave empty the ones that don't apply.
std::string env(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

// Waits until the file exists (the starting signal of every station at once).
void esperaLargada(const fs::path& largada) {
    while (!fs::exists(largada)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// One station: the program runs this test alone, with the station's orders in its
// environment. Started by hand it has nothing to do.
TEST(EstacaoProcesso, Trabalha) {
    const std::string servidor = env("CP_ESTACAO_SERVIDOR");
    if (servidor.empty()) GTEST_SKIP() << "runs only as a station started by the tests below";
    db::Connection conexao;
    conexao.params().server = servidor;
    conexao.open();
    conexao.execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    testdb::ScriptedDialogs dialogos;
    sys::SystemClock relogio;
    // An order without a name works as kTestStation, so stations started with the defaults all
    // share one station name.
    const std::string nome =
        env("CP_ESTACAO_NOME").empty() ? testdb::kTestStation : env("CP_ESTACAO_NOME");
    controlpoint::TF_PontoControleRastreabilidade1 tela({conexao, dialogos, relogio, nome});
    tela.FormShow();
    const int linhaLote = std::stoi(env("CP_ESTACAO_LOTE").empty() ? "0" : env("CP_ESTACAO_LOTE"));
    // Queued before F3 is sent below, so that the answer is ready when the lot list opens. The row
    // is zero-based: 0 picks the first lot of the grid, 1 the second.
    dialogos.modalAnswers.push_back([linhaLote](ui::ScreenModel& t, ui::ScreenEvents& e) {
        t["gridLotes"].itemIndex = linhaLote;
        e.change("gridLotes");
        testdb::pressKey(e, t, teclas::Enter);
    });
    int f3 = teclas::F3;
    tela.keyDown("", f3, {});
    // Opening creates the file empty, well before the station has anything to say. A reader must
    // therefore look at its size or contents, not just at whether it exists.
    std::ofstream saida(env("CP_ESTACAO_SAIDA"));
    const std::string acao = env("CP_ESTACAO_ACAO");

    // This branch never writes the ".pronta" file and never returns, so such a station must not be
    // in the list when corre() runs: corre() would wait for its exit without end.
    if (acao == "espera") {
        // A station open on its lot, its timer running, until killed.
        for (;;) {
            tela.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (acao == "segura") {
        // Holds the day's registration lock until killed.
        db::Transaction t(conexao, {.serialized = true,
                                    .lockKey = controlpoint::ChaveRegistroDia(tela.dataAbate())});
        // Written once the transaction exists, so a file with content tells the parent that the
        // day is held. The flush in endl matters: the process never closes the stream, and
        // buffered text would not reach the file.
        saida << "segurando" << std::endl;
        // Keeps the transaction in scope. The way out is a kill, which runs no destructor, so the
        // lock is freed by the death of the connection and not by a rollback made here.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    const int animais =
        std::stoi(env("CP_ESTACAO_ANIMAIS").empty() ? "1" : env("CP_ESTACAO_ANIMAIS"));
    const std::string brinco = env("CP_ESTACAO_BRINCO").empty() ? "NR" : env("CP_ESTACAO_BRINCO");
    // Brings the screen to the point where a confirmation is the one step left: F2 and the tag, F4
    // and the badge if one was ordered, then the default attributes.
    auto prepara = [&] {
        int f2 = teclas::F2;
        tela.keyDown("", f2, {});
        tela.ProcessaLeitura(brinco);
        if (!env("CP_ESTACAO_CRACHA").empty()) {
            int f4 = teclas::F4;
            tela.keyDown("", f4, {});
            tela.ProcessaLeitura(env("CP_ESTACAO_CRACHA"));
        }
        testdb::atributosPadrao(tela);
    };
    // The first animal is read before the start is given, so that the confirmations of all
    // stations fall together and are not spread out by the time each one takes to open and read.
    prepara();
    // The temporary stream closes at the end of the statement, so the file is complete at once.
    // The parent tests for its existence and does not read the text.
    std::ofstream(env("CP_ESTACAO_SAIDA") + ".pronta") << "pronta";
    esperaLargada(env("CP_ESTACAO_LARGADA"));
    for (int a = 0; a < animais; ++a) {
        // Animal 0 was prepared before the start. The later ones are read here, one before each
        // confirmation.
        if (a > 0) prepara();
        tela.btnConfirmaClick();
        // The tests cut each line at the first '|' and judge the message before it. The rest is
        // there to explain a failure.
        saida << tela.tela["lblMensagem"].text << "|" << tela.tela["lblMensagemTecnica"].text
              << "|animal " << a << " brinco " << tela.RegistroAbate.numeroBrinco.toText()
              << " lido " << tela.operacaoTela.leuBrinco << std::endl;
    }
    // The operator closes the station, as at the end of a shift.
    if (!env("CP_ESTACAO_FECHA").empty()) tela.FormClose();
}

// Owns the station processes of one test and the folder they share with it. The list holds the
// children not yet waited for; corre() empties it, and TearDown() kills whatever a failed
// assertion left running.
class EstacoesTest : public testdb::TelaTest {
  protected:
    // What one station has to do, turned by inicia() into the variables the child reads. The
    // defaults make a station that registers one animal with tag "NR" from the first lot, without
    // a badge, and leaves without closing its screen.
    struct Ordem {
        // The child compares this with "espera" and "segura"; any other value, this one included,
        // takes the path that registers animals.
        std::string acao = "registra";
        int animais = 1;
        int lote = 0;
        std::string brinco = "NR";
        std::string cracha{};
        std::string nome{};
        bool fecha = false;
    };
    // A child process and the file it writes. A pid above 0 is a process still to be waited for,
    // and 0 means there is nothing to kill.
    struct Estacao {
        pid_t pid = 0;
        fs::path saida;
    };

    void SetUp() override {
        TelaTest::SetUp();
        // A skip in the base set-up returns from that function alone, so without this check the
        // rest would go on to use the database of a skipped test.
        if (IsSkipped()) return;
        db();  // the plant exists before any station connects
        // The process id separates test programs running at the same time, and the counter
        // separates the tests of one run, so no station finds the start file of another test.
        pasta = fs::temp_directory_path() /
                ("cp-estacoes-" + std::to_string(getpid()) + "-" + std::to_string(contador++));
        fs::create_directories(pasta);
        // Just the path is set here. The file must not exist yet, because its appearance is the
        // starting signal.
        largada = pasta / "largada";
    }
    // The children are killed and reaped before the folder and the base fixture go, so that none
    // is still writing or connected while its files and its plant are cleared away.
    void TearDown() override {
        for (Estacao& e : estacoes)
            if (e.pid > 0) {
                kill(e.pid, SIGKILL);
                waitpid(e.pid, nullptr, 0);
            }
        fs::remove_all(pasta);
        TelaTest::TearDown();
    }

    // Starts the station and returns without waiting for it. The reference points into the vector,
    // so it holds until the next inicia() or until the list is emptied; copy what is needed for
    // longer.
    Estacao& inicia(const Ordem& o) {
        Estacao e;
        // The number is the list's current size, so it begins again at 0 after corre(). A later
        // station then reuses the name, and opening the file for output truncates what the earlier
        // one wrote.
        e.saida = pasta / ("estacao-" + std::to_string(estacoes.size()));
        // The orders go in front of the inherited environment. Where a name appears twice, glibc's
        // getenv takes the first, so a variable set in the parent's shell doesn't replace an
        // order.
        std::vector<std::string> ambiente = {
            "CP_ESTACAO_SERVIDOR=" + database().server(),
            "CP_ESTACAO_SAIDA=" + e.saida.string(),
            "CP_ESTACAO_LARGADA=" + largada.string(),
            "CP_ESTACAO_ACAO=" + o.acao,
            "CP_ESTACAO_ANIMAIS=" + std::to_string(o.animais),
            "CP_ESTACAO_LOTE=" + std::to_string(o.lote),
            "CP_ESTACAO_BRINCO=" + o.brinco,
            "CP_ESTACAO_CRACHA=" + o.cracha,
            "CP_ESTACAO_NOME=" + o.nome,
            "CP_ESTACAO_FECHA=" + std::string(o.fecha ? "1" : ""),
        };
        for (char** v = environ; *v; ++v) ambiente.emplace_back(*v);
        std::vector<char*> envp;
        // These are bare pointers into the strings, so they are taken after the last string is
        // added: a growing vector moves its strings and would leave the pointers dangling.
        // posix_spawn expects the null entry that ends the array.
        for (std::string& s : ambiente) envp.push_back(s.data());
        envp.push_back(nullptr);
        // The link names the running binary itself, whatever the working directory or the name it
        // was called by.
        std::string programa = fs::read_symlink("/proc/self/exe").string();
        // Without the filter the child would run the whole suite, including the tests that start
        // children. On the command line it also wins over a GTEST_FILTER inherited from the
        // parent.
        std::string filtro = "--gtest_filter=EstacaoProcesso.Trabalha";
        std::string breve = "--gtest_brief=1";
        char* argv[] = {programa.data(), filtro.data(), breve.data(), nullptr};
        posix_spawn(&e.pid, programa.c_str(), nullptr, nullptr, argv, envp.data());
        // Stored after the spawn, because the vector keeps a copy and the pid has to be in it
        // already.
        estacoes.push_back(e);
        return estacoes.back();
    }
    // Gives the start to every station and waits for them; each one's lines.
    std::vector<std::vector<std::string>> corre() {
        // Every station has read its animal before any confirms.
        for (const Estacao& e : estacoes) {
            const fs::path pronta = e.saida.string() + ".pronta";
            // At most 3000 waits of 20 ms, one minute for each station. A late one is reported by
            // an EXPECT, so the start is still given and the others can finish.
            for (int i = 0; i < 3000 && !fs::exists(pronta); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(fs::exists(pronta)) << "a station never got ready";
        }
        // The file stays until TearDown(), so only the first round of a test starts in step. A
        // station started after it finds the signal already there and confirms as soon as it is
        // ready.
        std::ofstream(largada.string()) << "já";
        std::vector<std::vector<std::string>> linhas;
        // Waited for in the order they were started, so the result at index i belongs to the i-th
        // inicia(), whichever process ended first.
        for (Estacao& e : estacoes) {
            int status = 0;
            waitpid(e.pid, &status, 0);
            // Once reaped, the number may be given to another process. Setting it to 0 keeps
            // TearDown() from killing a stranger.
            e.pid = 0;
            // The child is a test program too: a failed assertion inside the station gives a
            // non-zero exit code, and a crash is no normal exit at all. Both fail the parent's
            // test here.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station failed";
            std::ifstream in(e.saida);
            std::vector<std::string> suas;
            for (std::string l; std::getline(in, l);) suas.push_back(l);
            linhas.push_back(suas);
        }
        estacoes.clear();
        return linhas;
    }
    // The condition is pasted into the statement as it stands, so it must be complete SQL; "1 = 1"
    // counts every registration.
    std::int64_t conta(const std::string& onde) {
        db::Query q(db(), "SELECT count(*) AS n FROM velta_pec.registro_abate WHERE " + onde);
        q.open();
        return q.value("n").toInt();
    }

    static inline int contador = 0;
    fs::path pasta, largada;
    std::vector<Estacao> estacoes;
};

TEST_P(EstacoesTest, EightStationProcessesConfirmingAtOnceGetDistinctSequences) {
    sql("UPDATE velta.config_velta SET buscar_seq_rastreabilidade = 0");  // day-wide numbering
    constexpr int kEstacoes = 8, kAnimais = 3;  // 24 heads fit lot 101's 27 free ones
    for (int e = 0; e < kEstacoes; ++e) inicia({.animais = kAnimais});
    int confirmados = 0;
    for (const auto& suas : corre())
        for (const std::string& l : suas) {
            // The text before the first '|' is the message the operator saw. A refusal is added as
            // a failure without stopping, so that every refused line is shown.
            if (testdb::Confirmado(l.substr(0, l.find('|'))))
                ++confirmados;
            else
                ADD_FAILURE() << "refused: " << l;
        }
    EXPECT_EQ(confirmados, kEstacoes * kAnimais);
    EXPECT_EQ(conta("numero_brinco = 'NR'"), confirmados);
    // As many distinct numbers as confirmed animals, 24 here, means that no two stations were
    // given the same one. DISTINCT leaves nulls out, so an animal without a number would show up
    // as well.
    db::Query q(db(),
                "SELECT count(DISTINCT sequencia_abate) AS d FROM velta_pec.registro_abate WHERE "
                "numero_brinco = 'NR'");
    q.open();
    EXPECT_EQ(q.value("d").toInt(), confirmados);
}

TEST_P(EstacoesTest, TheLastAnimalOfALotGoesToOneStationAndTheNextLotStartsItsBlock) {
    // Numbers 4 to 29 are 26 animals, which with the 3 already in the lot make 29. One place is
    // left for two stations.
    for (int s = 4; s <= 29; ++s) registra(1, s, hoje);  // lot 101: 29 of its 30 heads
    for (int e = 0; e < 2; ++e) inicia({.lote = 0});
    // Which process wins is not fixed, so the outcomes are counted whatever their order, and the
    // full lines are kept for the failure text.
    std::multiset<std::string> vistas;
    std::string todas;
    for (const auto& suas : corre())
        for (const std::string& l : suas)
            vistas.insert(testdb::Resumo(l.substr(0, l.find('|')))), todas += l + "\n";
    EXPECT_EQ(vistas.count("CONFIRMADO!"), 1u) << todas;
    EXPECT_EQ(vistas.count("Lote Esgotado !"), 1u) << todas;
    EXPECT_EQ(conta("id_lote_abate = 1"), 30);
    EXPECT_EQ(conta("sequencia_abate > 30 AND id_lote_abate = 1"), 0)
        << "the lot never leaves its block";

    // A second round, after the first has filled lot 101. Row 1 of the grid is lot 102.
    inicia({.lote = 1});
    const auto linhas = corre();
    ASSERT_EQ(linhas.size(), 1u);
    ASSERT_FALSE(linhas[0].empty());
    EXPECT_PRED1(testdb::Confirmado, linhas[0][0].substr(0, linhas[0][0].find('|')));
    db::Query q(db(),
                "SELECT sequencia_abate FROM velta_pec.registro_abate WHERE id_lote_abate = 2");
    q.open();
    ASSERT_FALSE(q.eof());
    // Lot 101 has 30 heads and keeps the numbers 1 to 30, so the next block begins at 31 even
    // though another station did the filling.
    EXPECT_EQ(q.value("sequencia_abate").toInt(), 31) << "the first number of lot 102's block";
}

TEST_P(EstacoesTest, TwoStationsWithTheSameBadgeRegisterItOnce) {
    sql("UPDATE velta_pec.parametros SET ponto_leitura_cracha_rastreab = 1, "
        "metodo_identifica_animal_abate = 'C'");
    // The two tags differ and the badge is the same, so the badge is the one thing the stations
    // can clash over.
    inicia({.brinco = "1055200019748686", .cracha = "7777"});
    inicia({.brinco = "1055200018291880", .cracha = "7777"});
    std::multiset<std::string> vistas;
    std::string todas;
    for (const auto& suas : corre())
        for (const std::string& l : suas)
            vistas.insert(testdb::Resumo(l.substr(0, l.find('|')))), todas += l + "\n";
    EXPECT_EQ(conta("cracha = '7777'"), 1) << todas;
    char data[16];
    // Built from the plant's day as dd/mm/yyyy, ten characters and the terminator, to match the
    // refusal letter by letter.
    std::snprintf(data, sizeof data, "%02d/%02d/%04d", hoje.day(), hoje.month(), hoje.year());
    EXPECT_EQ(vistas.count("CONFIRMADO!"), 1u);
    EXPECT_EQ(vistas.count(std::string("Crachá já lido nesta data de abate (") + data + ") !"), 1u)
        << todas;
}

TEST_P(EstacoesTest, AStationKilledHoldingTheDayFreesItForTheOthers) {
    const Estacao& segura = inicia({.acao = "segura"});
    std::ofstream(largada.string()) << "já";
    // Up to 500 waits of 20 ms, ten seconds. The size is tested because the station creates its
    // file empty before it takes the lock.
    for (int i = 0; i < 500 && (!fs::exists(segura.saida) || fs::file_size(segura.saida) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(segura.saida) && fs::file_size(segura.saida) > 0)
        << "the holding station never started";
    // While it holds the day, a registration gives up after the wait limit, nothing stored.
    setenv("CONTROLPOINT_LOCK_WAIT_SECONDS", "1", 1);
    auto& t = abre();
    escolheLote(0);
    tecla(teclas::F2);
    t.ProcessaLeitura("NR");
    testdb::atributosPadrao(t);
    const std::int64_t antes = conta("1 = 1");
    t.btnConfirmaClick();
    EXPECT_EQ(controle("lblMensagem").text,
              "Outra estação está gravando neste dia. Confirme de novo (F12).");
    EXPECT_EQ(conta("1 = 1"), antes);

    // The kill cannot be caught, so the station has no chance to give the lock back itself, and
    // waitpid makes sure the process is gone. The release may still take a moment to show, hence
    // up to 20 attempts below, which stop at the first one stored.
    kill(estacoes.back().pid, SIGKILL);
    waitpid(estacoes.back().pid, nullptr, 0);
    // Emptied by hand because corre() was not used; TearDown() must not kill a pid already reaped.
    // The reference to the holding station ends here too.
    estacoes.clear();
    // The operator presses F12 again: the dead station's lock is gone.
    for (int i = 0; i < 20 && conta("1 = 1") == antes; ++i) t.btnConfirmaClick();
    // The variable belongs to the whole test process and would otherwise shorten the wait in the
    // tests that follow.
    unsetenv("CONTROLPOINT_LOCK_WAIT_SECONDS");
    // Exactly one more: the repeated presses stored the animal once.
    EXPECT_EQ(conta("1 = 1"), antes + 1) << controle("lblMensagem").text;
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
}

// Huge error replies cut at the reply limit: the hand-off fails within its bounded
// time and releases the day, while another station process waits for it and then
// registers its own animal.
TEST_P(EstacoesTest, HugeRepliesFailTheHandOffAndTheDayIsFreedForTheStationWaiting) {
    testdb::ServicoEcoTrace servico;
    // 20 << 20 is 20,971,520 characters, 320 times the 64 KB named in the message expected at the
    // end.
    servico.respostaBruta = R"({"error":")" + std::string(20 << 20, 'x') + R"("})";
    servico.statusBruto = 500;
    servico.brutas = 3;
    servico.atrasoBrutaMs = 400;  // the day stays held long enough for the other station to wait
    testdb::RegistraEcoTrace(db(), servico.url());
    inicia({.brinco = "1055200019748686"});
    const fs::path pronta = estacoes.back().saida.string() + ".pronta";
    // The same wait as in corre(), done here because corre() would also give the start, and the
    // other station has to confirm while this one already holds the day.
    for (int i = 0; i < 3000 && !fs::exists(pronta); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(pronta));

    auto& t = abre();
    escolheLote(0);
    tecla(teclas::F2);
    t.ProcessaLeitura("1055200018291880");
    testdb::atributosPadrao(t);
    // The first exchange holds the day already: the other station confirms now.
    dialogs.duranteEspera = [&] {
        dialogs.duranteEspera = nullptr;
        std::ofstream(largada.string()) << "já";
    };
    const auto inicio = std::chrono::steady_clock::now();
    t.btnConfirmaClick();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inicio)
                        .count();
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    // On Linux ru_maxrss is in kilobytes, hence the division. The figure is the peak since the
    // process began, earlier tests included.
    std::cout << "[ huge     ] three 20 MB replies held the day " << ms
              << " ms; peak memory of the test process " << uso.ru_maxrss / 1024 << " MB\n";
    EXPECT_EQ(controle("lblMensagem").text, "Falha na Integração Ecotrace - Correlacionamento");
    EXPECT_EQ(conta("numero_brinco = '1055200018291880'"), 0);

    // The station had its start during the hand-off, so this mainly waits for it to end and
    // collects its line.
    const auto linhas = corre();
    ASSERT_EQ(linhas.size(), 1u);
    ASSERT_FALSE(linhas[0].empty());
    EXPECT_PRED1(testdb::Confirmado, linhas[0][0].substr(0, linhas[0][0].find('|')))
        << linhas[0][0];
    EXPECT_EQ(conta("numero_brinco = '1055200019748686'"), 1);
    db::Query q(db(),
                "SELECT mensagem_retorno FROM velta_mat.integracao_log WHERE situacao = 'Falha na "
                "Execução'");
    q.open();
    // One log row for each of the three huge replies prepared above, so the hand-off was tried
    // three times before it gave up.
    ASSERT_EQ(q.recordCount(), 3u) << "the call log of this station's attempts: " << diario();
    EXPECT_NE(q.value("mensagem_retorno").toText().find("maior que 64 KB"), std::string::npos)
        << q.value("mensagem_retorno").toText();
}

// Another station's animal reaches this station's grid and totals without anything
// done here but the screen's own timer, and the supervisor's board pushes it to an
// open page: the station process writes its state at its outcome.
TEST_P(EstacoesTest, AnotherStationsAnimalReachesThisGridAndTheBoard) {
    sql("UPDATE velta.config_velta SET buscar_seq_rastreabilidade = 0");  // day-wide numbering
    auto& t = abre();
    escolheLote(0);
    const auto linhasAntes = controle("grdSequenciasGeradas").rows.size();

    quadro::Opcoes opcoes;
    opcoes.servidor = database().server();
    // Port 0 lets the system pick a free one, so runs side by side don't collide. The real number
    // is asked of the board after Liga().
    opcoes.porta = 0;
    quadro::Servidor board(opcoes);
    board.Liga();
    // Roda() serves until Para() is called, so it needs a thread of its own while the test goes
    // on.
    std::thread serve([&] { board.Roda(); });
    // An open page: every event's data, as it arrives.
    std::mutex trava;
    // Each event's text with the moment it arrived. The listening thread adds to it while the test
    // reads, so both sides take the lock.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> eventos;
    httplib::Client pagina("127.0.0.1", board.porta());
    pagina.set_read_timeout(60, 0);
    std::thread ouve([&] {
        // The network may cut the stream anywhere, so the unfinished tail stays here until the
        // blank line that ends its event arrives. One piece may also bring several events, which
        // the loop takes out one by one.
        std::string resto;
        pagina.Get("/api/eventos", [&](const char* dados, std::size_t n) {
            resto.append(dados, n);
            for (auto fim = resto.find("\n\n"); fim != std::string::npos;
                 fim = resto.find("\n\n")) {
                const std::string evento = resto.substr(0, fim);
                resto.erase(0, fim + 2);
                if (evento.rfind("data: ", 0) != 0) continue;
                const std::lock_guard<std::mutex> g(trava);
                // Drops the six characters of "data: " and keeps the bare JSON. Blocks that begin
                // otherwise were passed over above.
                eventos.emplace_back(std::chrono::steady_clock::now(), evento.substr(6));
            }
            // False would break off the request; true keeps the page listening.
            return true;
        });
    });
    // Returns a copy made under the lock, so the caller can search it while new events come in. It
    // is empty until the first one.
    auto ultimo = [&] {
        const std::lock_guard<std::mutex> g(trava);
        return eventos.empty() ? std::string() : eventos.back().second;
    };
    for (int i = 0; i < 250 && ultimo().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(ultimo().empty()) << "the page got the day at once";
    const std::string antes = ultimo();

    inicia({.animais = 1});
    const auto linhas = corre();
    ASSERT_EQ(linhas.size(), 1u);
    ASSERT_PRED1(testdb::Confirmado, linhas[0][0].substr(0, linhas[0][0].find('|')))
        << linhas[0][0];
    // Taken after the station process has exited, which is later than its commit. The time printed
    // below can therefore be very small, or even negative if the page heard of the animal first.
    const auto gravado = std::chrono::steady_clock::now();
    db::Query q(db(),
                "SELECT MAX(sequencia_abate) AS s, COUNT(*) AS n FROM velta_pec.registro_abate "
                "WHERE data_abate = :HOJE");
    q.param("HOJE").setDate(hoje);
    q.open();
    const std::string sequencia = q.value("s").toText();
    // The comma closes the number, so a total of 4 is not found in 42.
    const std::string total = "\"total\":" + q.value("n").toText() + ",";

    // The board: the station's card with its animal, and the day's totals, pushed.
    std::string visto;
    // Waits up to ten seconds for one event that has both the new sequence and the new total;
    // pushes that carry neither or just one are passed over.
    for (int i = 0; i < 500; ++i) {
        visto = ultimo();
        if (visto.find("\"ultima_sequencia\":" + sequencia) != std::string::npos &&
            visto.find(total) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::chrono::steady_clock::time_point chegou;
    {
        const std::lock_guard<std::mutex> g(trava);
        chegou = eventos.back().first;
    }
    EXPECT_NE(visto.find("\"estacao\":\"TEST-STATION\""), std::string::npos) << visto;
    EXPECT_NE(visto.find("\"ultima_sequencia\":" + sequencia), std::string::npos) << visto;
    EXPECT_NE(visto.find("\"situacao\":\"ativa\""), std::string::npos) << visto;
    EXPECT_NE(visto.find(total), std::string::npos) << visto;
    EXPECT_NE(visto, antes);
    std::cout << "[ board    ] the registration reached the open page "
              << std::chrono::duration_cast<std::chrono::milliseconds>(chegou - gravado).count()
              << " ms after it ended\n";

    // This station: its timer looks at the day once a second and reads it again.
    int tiques = 0;
    // The grid is looked at before the clock moves, so tiques ends as the number of ticks that
    // were needed. The test clock is advanced by hand, a second at a time, so no real time is
    // spent.
    for (; tiques < 3; ++tiques) {
        const auto& rows = controle("grdSequenciasGeradas").rows;
        if (rows.size() > linhasAntes && rows.front().front() == sequencia) break;
        relogio.advance(1000);
        t.tick();
    }
    ASSERT_FALSE(controle("grdSequenciasGeradas").rows.empty());
    EXPECT_EQ(controle("grdSequenciasGeradas").rows.front().front(), sequencia);
    EXPECT_LE(tiques, 1) << "one look of the screen's clock second";
    EXPECT_NE(controle("lblTotaisDia").text.find(" · " + q.value("n").toText() + " no dia"),
              std::string::npos)
        << controle("lblTotaisDia").text;

    // stop() breaks off the request that would otherwise stay open, and Para() ends Roda(). Both
    // come before the joins, which would wait for ever without them.
    pagina.stop();
    board.Para();
    ouve.join();
    serve.join();
}

// Every animal a station process ends without storing reaches the supervisor's board
// with its station, its tag's last digits and its kind, and a station its operator
// closed says so: a tag read again (refused at reading, then at F12), an identification
// label that failed (the registration undone), a hand-off that failed.
TEST_P(EstacoesTest, EveryAnimalNotStoredReachesTheBoardWithItsKind) {
    // Stores the tag that ABATE-2 will read again below, so that its refusal has a cause.
    inicia({.brinco = "1055200019748686", .nome = "ABATE-1"});
    const auto primeira = corre();
    ASSERT_PRED1(testdb::Confirmado, primeira.at(0).at(0).substr(0, primeira[0][0].find('|')));

    quadro::Opcoes opcoes;
    opcoes.servidor = database().server();
    opcoes.porta = 0;
    quadro::Servidor board(opcoes);
    board.Liga();
    std::thread serve([&] { board.Roda(); });
    httplib::Client pagina("127.0.0.1", board.porta());
    // Waits for the board's data to hold every text; how long it took after `desde`.
    auto noQuadro = [&](const std::vector<std::string>& textos, const auto desde) {
        // Keeps the last good reply, so that a failed request doesn't wipe it and the failure
        // message can show what the board last said.
        std::string dados;
        for (int i = 0; i < 500; ++i) {
            if (const auto r = pagina.Get("/api/quadro"); r && r->status == 200) dados = r->body;
            bool todos = true;
            for (const std::string& t : textos) todos = todos && dados.find(t) != std::string::npos;
            if (todos) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - desde)
                    .count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the board never showed all of them: " << dados;
        // Both returns must have the same type for the lambda's to be deduced, hence the 64-bit -1
        // beside the count of milliseconds. ADD_FAILURE is used because a fatal assertion can't
        // stand in a function that returns a value.
        return std::int64_t{-1};
    };

    // One way of losing an animal: what is broken beforehand and the texts the board must then
    // show. A null prepara leaves the plant as it is.
    struct Perda {
        const char* porque;
        const char* prepara;  // what the plant does before the station works
        bool ecotraceFalha;
        std::vector<std::string> noQuadro;
    };
    // The position counts: entry i uses brincos[i] and station ABATE-(i + 2), so entry 0 is
    // ABATE-2 with the tag ending in 748686. The hand-off comes last because its service, once
    // registered, is not removed for the entries after it.
    const Perda perdas[] = {
        {"the tag read again, then F12",
         nullptr,
         false,
         {"\"LEITURA\"", "\"CONFIRMACAO\"", "\"748686\"", "ABATE-2"}},
        {"the identification label failed",
         "UPDATE velta_ven.layout_exp SET sql = 'SELECT 1 AS X FROM dual WHERE 1 = 0' WHERE "
         "id_layout_exp = 1",
         false,
         {"\"ETIQUETA\"", "\"291880\"", "ABATE-3"}},
        {"the hand-off failed", nullptr, true, {"\"ECOTRACE\"", "\"238611\"", "ABATE-4"}},
    };
    const char* brincos[] = {"1055200019748686", "1055200018291880", "1055200017238611"};
    // The label's own SQL, kept so that it can be put back after the entry that breaks it.
    std::string layout;
    {
        db::Query q(db(), "SELECT sql FROM velta_ven.layout_exp WHERE id_layout_exp = 1");
        q.open();
        layout = q.value("sql").toText();
    }
    testdb::ServicoEcoTrace servico;
    servico.sempreFalha = true;
    for (std::size_t i = 0; i < std::size(perdas); ++i) {
        const Perda& p = perdas[i];
        SCOPED_TRACE(p.porque);
        if (p.prepara) sql(p.prepara);
        if (p.ecotraceFalha) testdb::RegistraEcoTrace(db(), servico.url());
        inicia({.brinco = brincos[i], .nome = "ABATE-" + std::to_string(i + 2), .fecha = true});
        const auto linhas = corre();
        // Taken when the station process has ended, so the time printed is how long the board
        // lagged behind that.
        const auto fim = std::chrono::steady_clock::now();
        ASSERT_FALSE(linhas.at(0).empty());
        EXPECT_FALSE(testdb::Confirmado(linhas[0][0].substr(0, linhas[0][0].find('|'))))
            << linhas[0][0];
        std::cout << "[ board    ] " << p.porque << ": on the board " << noQuadro(p.noQuadro, fim)
                  << " ms after the station ended\n";
        // Put back at once, or the next station would fail at its label and never show the kind it
        // is meant to. The text is bound as a parameter, so quotes in it need no escaping.
        if (p.prepara) {
            db::Query volta(db(),
                            "UPDATE velta_ven.layout_exp SET sql = :SQL WHERE id_layout_exp = 1");
            volta.param("SQL").setText(layout);
            volta.execute();
        }
    }
    // Only the first station's animal was stored.
    EXPECT_EQ(conta("numero_brinco IN ('1055200019748686', '1055200018291880', "
                    "'1055200017238611')"),
              1);
    db::Query q(db(),
                "SELECT count(*) AS n FROM velta_pec.cp_estacao_status WHERE fechada_em IS NOT "
                "NULL");
    q.open();
    // ABATE-2 to ABATE-4 were ordered to close their screens; ABATE-1 ended without closing and is
    // not counted.
    EXPECT_EQ(q.value("n").toInt(), 3) << "the three closed stations said so";
    board.Para();
    serve.join();
}

// The board as a supervisor sees it: a real Chromium opens the page of a plant with two
// station processes; one station registers an animal and its card, the day's totals
// and the chart change on the open page. Screenshots go to CONTROLPOINT_SCREENSHOTS
// when it names a folder.
TEST_P(EstacoesTest, TheBoardInABrowserShowsARegistrationOfOneOfTwoStations) {
    const fs::path navegador = fs::path(CONTROLPOINT_SOURCE_DIR) / "tests/board/navegador";
    const char* chromium = std::getenv("CHROMIUM");
    // A CHROMIUM that is set but empty counts as not set.
    const std::string binario = chromium && *chromium ? chromium : "/usr/bin/chromium";
    if (!fs::exists(binario) || !fs::exists(navegador / "node_modules/playwright-core"))
        GTEST_SKIP() << "needs Chromium and the browser test's npm packages (scripts/setup.sh and "
                        "scripts/test.sh "
                        "install them)";
    sql("UPDATE velta.config_velta SET buscar_seq_rastreabilidade = 0");  // day-wide numbering
    // The command goes through the shell, so the server text is quoted. A result of 0 means the
    // tool ran and succeeded.
    ASSERT_EQ(std::system((std::string(CONTROLPOINT_DB_TOOL) + " station add '" +
                           database().server() + "' ABATE-2 > /dev/null")
                              .c_str()),
              0);
    // The second station: open on its lot, idle, its state written by its timer.
    inicia({.acao = "espera", .nome = "ABATE-2"});
    // Copied and taken off the list, because corre() would wait for this station to get ready and
    // to end, and it does neither.
    const Estacao ociosa = estacoes.back();
    estacoes.pop_back();
    // Since the list no longer knows the idle station, this object ends it on every way out of the
    // test, a failed assertion included, before TearDown() removes the folder.
    struct Mata {
        pid_t pid;
        ~Mata() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } mata{ociosa.pid};
    // The first station registers one animal now, so that both have a card.
    inicia({.animais = 1});
    ASSERT_EQ(corre().size(), 1u);

    quadro::Opcoes opcoes;
    opcoes.servidor = database().server();
    opcoes.porta = 0;
    quadro::Servidor board(opcoes);
    board.Liga();
    std::thread serve([&] { board.Roda(); });

    // The test and the browser script talk through files here, in the way the stations do:
    // "pronto" and "resultado" are read by the test, "registrado" is written by it.
    const fs::path trocas = pasta / "navegador";
    fs::create_directories(trocas);
    const std::string comando =
        "cd '" + navegador.string() +
        "' && node quadro.mjs 'http://127.0.0.1:" + std::to_string(board.porta()) + "/' '" +
        trocas.string() + "' TEST-STATION,ABATE-2 > '" + (trocas / "node.log").string() + "' 2>&1";
    // std::system returns when the script ends, but the animal must be registered while the page
    // is open, so the script runs in a thread.
    std::thread node([&] { [[maybe_unused]] const int r = std::system(comando.c_str()); });
    // Up to 30 seconds. A "resultado" without "pronto" means the script ended early, so the wait
    // stops there and the assertion below reports it.
    for (int i = 0; i < 1500 && !fs::exists(trocas / "pronto") && !fs::exists(trocas / "resultado");
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(trocas / "pronto")) << "the page never showed both stations";

    inicia({.animais = 1});
    ASSERT_EQ(corre().size(), 1u);
    db::Query q(db(),
                "SELECT MAX(sequencia_abate) AS s, COUNT(*) AS n FROM velta_pec.registro_abate "
                "WHERE data_abate = :HOJE");
    q.param("HOJE").setDate(hoje);
    q.open();
    std::ofstream(trocas / "registrado")
        << "{\"estacao\":\"TEST-STATION\",\"sequencia\":" << q.value("s").toText()
        << ",\"total\":" << q.value("n").toText() << "}";
    // Waits for the script to end, so that the result and the log are complete before they are
    // read.
    node.join();
    std::ifstream in(trocas / "resultado");
    std::stringstream resultado;
    resultado << in.rdbuf();
    std::ifstream log(trocas / "node.log");
    std::stringstream saida;
    saida << log.rdbuf();
    EXPECT_NE(resultado.str().find("\"ms\":"), std::string::npos) << resultado.str() << "\n"
                                                                  << saida.str();
    // The station's name on its card, as read on a wall screen 5 m away: large, and
    // light on dark well beyond the 7:1 of small text.
    const std::string texto = resultado.str();
    const auto nome = texto.find("\"nome\":{\"px\":");
    ASSERT_NE(nome, std::string::npos) << texto;
    // atof reads the number right after the key and stops at the first character that doesn't
    // belong to it, so no JSON parser is needed. The contrast is searched from the same place on,
    // to get the one that belongs to the name.
    const double px = std::atof(texto.c_str() + nome + std::strlen("\"nome\":{\"px\":"));
    const double contraste = std::atof(texto.c_str() + texto.find("\"contraste\":", nome) +
                                       std::strlen("\"contraste\":"));
    EXPECT_GE(px, 36) << texto.substr(nome, 60);
    EXPECT_GE(contraste, 7) << texto.substr(nome, 60);
    std::cout << "[ browser  ] card name " << px << " px, contrast " << contraste << ":1\n";
    EXPECT_NE(resultado.str().find("\"impresso\":\"rgb(255, 255, 255)\""), std::string::npos)
        << "the day report prints black on white";
    EXPECT_NE(resultado.str().find("\"erros\":[]"), std::string::npos)
        << "no script error on the page: "
        << resultado.str().substr(resultado.str().find("\"erros\""));
    // Prints the result up to its "antes" part and closes the brace again, which keeps the line
    // short.
    std::cout << "[ browser  ] " << resultado.str().substr(0, resultado.str().find(",\"antes\""))
              << "}\n";
    // The engine's name goes in front, as in "SQLite-antes.png", so the runs on the two engines
    // don't overwrite each other's pictures. Those of an earlier run are replaced.
    if (const char* fotos = std::getenv("CONTROLPOINT_SCREENSHOTS"); fotos && *fotos) {
        for (const char* f : {"antes.png", "depois.png", "relatorio.png"})
            fs::copy_file(
                trocas / f,
                fs::path(fotos) /
                    (std::string(engine() == db::Engine::Postgres ? "PostgreSQL" : "SQLite") + "-" +
                     f),
                fs::copy_options::overwrite_existing);
    }
    board.Para();
    serve.join();
}

// Runs every test of the fixture once per engine. The station's own test is a plain TEST, so its
// name has no engine suffix and the filter in inicia() matches it exactly.
INSTANTIATE_TEST_SUITE_P(Engines, EstacoesTest, testdb::engines(), testdb::engineLabel);

}  // namespace
