// Several stations of a plant as separate processes on one database, as a plant runs
// them: this test program starts copies of itself, each one station, and they confirm
// at the same moment. Threads of one process hid a race that processes show.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "controlpoint/tela_fixture.h"
#include "support/servico_ecotrace.h"

extern char** environ;

namespace {

namespace teclas = ui::teclas;
namespace fs = std::filesystem;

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
    controlpoint::TF_PontoControleRastreabilidade1 tela({conexao, dialogos, relogio, testdb::kTestStation});
    tela.FormShow();
    const int linhaLote = std::stoi(env("CP_ESTACAO_LOTE").empty() ? "0" : env("CP_ESTACAO_LOTE"));
    dialogos.modalAnswers.push_back([linhaLote](ui::ScreenModel& t, ui::ScreenEvents& e) {
        t["gridLotes"].itemIndex = linhaLote;
        e.change("gridLotes");
        testdb::pressKey(e, t, teclas::Enter);
    });
    int f3 = teclas::F3;
    tela.keyDown("", f3, {});
    std::ofstream saida(env("CP_ESTACAO_SAIDA"));
    const std::string acao = env("CP_ESTACAO_ACAO");

    if (acao == "segura") {
        // Holds the day's registration lock until killed.
        db::Transaction t(conexao, {.serialized = true, .lockKey = controlpoint::ChaveRegistroDia(tela.dataAbate())});
        saida << "segurando" << std::endl;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    const int animais = std::stoi(env("CP_ESTACAO_ANIMAIS").empty() ? "1" : env("CP_ESTACAO_ANIMAIS"));
    const std::string brinco = env("CP_ESTACAO_BRINCO").empty() ? "NR" : env("CP_ESTACAO_BRINCO");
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
    prepara();
    std::ofstream(env("CP_ESTACAO_SAIDA") + ".pronta") << "pronta";
    esperaLargada(env("CP_ESTACAO_LARGADA"));
    for (int a = 0; a < animais; ++a) {
        if (a > 0) prepara();
        tela.btnConfirmaClick();
        saida << tela.tela["lblMensagem"].text << "|" << tela.tela["lblMensagemTecnica"].text << "|animal " << a
              << " brinco " << tela.RegistroAbate.numeroBrinco.toText() << " lido " << tela.operacaoTela.leuBrinco << std::endl;
    }
}

class EstacoesTest : public testdb::TelaTest {
protected:
    struct Ordem {
        std::string acao = "registra";
        int animais = 1;
        int lote = 0;
        std::string brinco = "NR";
        std::string cracha{};
    };
    struct Estacao {
        pid_t pid = 0;
        fs::path saida;
    };

    void SetUp() override {
        TelaTest::SetUp();
        db();  // the plant exists before any station connects
        pasta = fs::temp_directory_path() / ("cp-estacoes-" + std::to_string(getpid()) + "-" + std::to_string(contador++));
        fs::create_directories(pasta);
        largada = pasta / "largada";
    }
    void TearDown() override {
        for (Estacao& e : estacoes)
            if (e.pid > 0) {
                kill(e.pid, SIGKILL);
                waitpid(e.pid, nullptr, 0);
            }
        fs::remove_all(pasta);
        TelaTest::TearDown();
    }

    Estacao& inicia(const Ordem& o) {
        Estacao e;
        e.saida = pasta / ("estacao-" + std::to_string(estacoes.size()));
        std::vector<std::string> ambiente = {
            "CP_ESTACAO_SERVIDOR=" + database().server(), "CP_ESTACAO_SAIDA=" + e.saida.string(),
            "CP_ESTACAO_LARGADA=" + largada.string(),     "CP_ESTACAO_ACAO=" + o.acao,
            "CP_ESTACAO_ANIMAIS=" + std::to_string(o.animais), "CP_ESTACAO_LOTE=" + std::to_string(o.lote),
            "CP_ESTACAO_BRINCO=" + o.brinco,              "CP_ESTACAO_CRACHA=" + o.cracha,
        };
        for (char** v = environ; *v; ++v) ambiente.emplace_back(*v);
        std::vector<char*> envp;
        for (std::string& s : ambiente) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string programa = fs::read_symlink("/proc/self/exe").string();
        std::string filtro = "--gtest_filter=EstacaoProcesso.Trabalha";
        std::string breve = "--gtest_brief=1";
        char* argv[] = {programa.data(), filtro.data(), breve.data(), nullptr};
        posix_spawn(&e.pid, programa.c_str(), nullptr, nullptr, argv, envp.data());
        estacoes.push_back(e);
        return estacoes.back();
    }
    // Gives the start to every station and waits for them; each one's lines.
    std::vector<std::vector<std::string>> corre() {
        // Every station has read its animal before any confirms.
        for (const Estacao& e : estacoes) {
            const fs::path pronta = e.saida.string() + ".pronta";
            for (int i = 0; i < 3000 && !fs::exists(pronta); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(fs::exists(pronta)) << "a station never got ready";
        }
        std::ofstream(largada.string()) << "já";
        std::vector<std::vector<std::string>> linhas;
        for (Estacao& e : estacoes) {
            int status = 0;
            waitpid(e.pid, &status, 0);
            e.pid = 0;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station failed";
            std::ifstream in(e.saida);
            std::vector<std::string> suas;
            for (std::string l; std::getline(in, l);) suas.push_back(l);
            linhas.push_back(suas);
        }
        estacoes.clear();
        return linhas;
    }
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
            if (testdb::Confirmado(l.substr(0, l.find('|')))) ++confirmados;
            else ADD_FAILURE() << "refused: " << l;
        }
    EXPECT_EQ(confirmados, kEstacoes * kAnimais);
    EXPECT_EQ(conta("numero_brinco = 'NR'"), confirmados);
    db::Query q(db(), "SELECT count(DISTINCT sequencia_abate) AS d FROM velta_pec.registro_abate WHERE numero_brinco = 'NR'");
    q.open();
    EXPECT_EQ(q.value("d").toInt(), confirmados);
}

TEST_P(EstacoesTest, TheLastAnimalOfALotGoesToOneStationAndTheNextLotStartsItsBlock) {
    for (int s = 4; s <= 29; ++s) registra(1, s, hoje);  // lot 101: 29 of its 30 heads
    for (int e = 0; e < 2; ++e) inicia({.lote = 0});
    std::multiset<std::string> vistas;
    std::string todas;
    for (const auto& suas : corre())
        for (const std::string& l : suas) vistas.insert(testdb::Resumo(l.substr(0, l.find('|')))), todas += l + "\n";
    EXPECT_EQ(vistas.count("CONFIRMADO!"), 1u) << todas;
    EXPECT_EQ(vistas.count("Lote Esgotado !"), 1u) << todas;
    EXPECT_EQ(conta("id_lote_abate = 1"), 30);
    EXPECT_EQ(conta("sequencia_abate > 30 AND id_lote_abate = 1"), 0) << "the lot never leaves its block";

    inicia({.lote = 1});
    const auto linhas = corre();
    ASSERT_EQ(linhas.size(), 1u);
    ASSERT_FALSE(linhas[0].empty());
    EXPECT_PRED1(testdb::Confirmado, linhas[0][0].substr(0, linhas[0][0].find('|')));
    db::Query q(db(), "SELECT sequencia_abate FROM velta_pec.registro_abate WHERE id_lote_abate = 2");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value("sequencia_abate").toInt(), 31) << "the first number of lot 102's block";
}

TEST_P(EstacoesTest, TwoStationsWithTheSameBadgeRegisterItOnce) {
    sql("UPDATE velta_pec.parametros SET ponto_leitura_cracha_rastreab = 1, metodo_identifica_animal_abate = 'C'");
    inicia({.brinco = "1055200019748686", .cracha = "7777"});
    inicia({.brinco = "1055200018291880", .cracha = "7777"});
    std::multiset<std::string> vistas;
    std::string todas;
    for (const auto& suas : corre())
        for (const std::string& l : suas) vistas.insert(testdb::Resumo(l.substr(0, l.find('|')))), todas += l + "\n";
    EXPECT_EQ(conta("cracha = '7777'"), 1) << todas;
    char data[16];
    std::snprintf(data, sizeof data, "%02d/%02d/%04d", hoje.day(), hoje.month(), hoje.year());
    EXPECT_EQ(vistas.count("CONFIRMADO!"), 1u);
    EXPECT_EQ(vistas.count(std::string("Crachá já lido nesta data de abate (") + data + ") !"), 1u) << todas;
}

TEST_P(EstacoesTest, AStationKilledHoldingTheDayFreesItForTheOthers) {
    const Estacao& segura = inicia({.acao = "segura"});
    std::ofstream(largada.string()) << "já";
    for (int i = 0; i < 500 && (!fs::exists(segura.saida) || fs::file_size(segura.saida) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(segura.saida) && fs::file_size(segura.saida) > 0) << "the holding station never started";
    // While it holds the day, a registration gives up after the wait limit, nothing stored.
    setenv("CONTROLPOINT_LOCK_WAIT_SECONDS", "1", 1);
    auto& t = abre();
    escolheLote(0);
    tecla(teclas::F2);
    t.ProcessaLeitura("NR");
    testdb::atributosPadrao(t);
    const std::int64_t antes = conta("1 = 1");
    t.btnConfirmaClick();
    EXPECT_EQ(controle("lblMensagem").text, "Outra estação está gravando neste dia. Confirme de novo (F12).");
    EXPECT_EQ(conta("1 = 1"), antes);

    kill(estacoes.back().pid, SIGKILL);
    waitpid(estacoes.back().pid, nullptr, 0);
    estacoes.clear();
    // The operator presses F12 again: the dead station's lock is gone.
    for (int i = 0; i < 20 && conta("1 = 1") == antes; ++i) t.btnConfirmaClick();
    unsetenv("CONTROLPOINT_LOCK_WAIT_SECONDS");
    EXPECT_EQ(conta("1 = 1"), antes + 1) << controle("lblMensagem").text;
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
}

// Huge error replies cut at the reply limit: the hand-off fails within its bounded
// time and releases the day, while another station process waits for it and then
// registers its own animal.
TEST_P(EstacoesTest, HugeRepliesFailTheHandOffAndTheDayIsFreedForTheStationWaiting) {
    testdb::ServicoEcoTrace servico;
    servico.respostaBruta = R"({"error":")" + std::string(20 << 20, 'x') + R"("})";
    servico.statusBruto = 500;
    servico.brutas = 3;
    servico.atrasoBrutaMs = 400;  // the day stays held long enough for the other station to wait
    testdb::RegistraEcoTrace(db(), servico.url());
    inicia({.brinco = "1055200019748686"});
    const fs::path pronta = estacoes.back().saida.string() + ".pronta";
    for (int i = 0; i < 3000 && !fs::exists(pronta); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    std::cout << "[ huge     ] three 20 MB replies held the day " << ms << " ms; peak memory of the test process "
              << uso.ru_maxrss / 1024 << " MB\n";
    EXPECT_EQ(controle("lblMensagem").text, "Falha na Integração Ecotrace - Correlacionamento");
    EXPECT_EQ(conta("numero_brinco = '1055200018291880'"), 0);

    const auto linhas = corre();
    ASSERT_EQ(linhas.size(), 1u);
    ASSERT_FALSE(linhas[0].empty());
    EXPECT_PRED1(testdb::Confirmado, linhas[0][0].substr(0, linhas[0][0].find('|'))) << linhas[0][0];
    EXPECT_EQ(conta("numero_brinco = '1055200019748686'"), 1);
    db::Query q(db(), "SELECT mensagem_retorno FROM velta_mat.integracao_log WHERE situacao = 'Falha na Execução'");
    q.open();
    ASSERT_EQ(q.recordCount(), 3u);
    EXPECT_NE(q.value("mensagem_retorno").toText().find("maior que 64 KB"), std::string::npos)
        << q.value("mensagem_retorno").toText();
}

INSTANTIATE_TEST_SUITE_P(Engines, EstacoesTest, testdb::engines(), testdb::engineLabel);

}  // namespace
