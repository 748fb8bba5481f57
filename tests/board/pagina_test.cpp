// The board's page in a real Chromium as the plant uses it: a wall screen of 1920×1080
// with 8 stations, a laptop of 1366×768 with 4, a phone of 390 px; and what it shows when
// the board can no longer read the database. Screenshots go to /tmp/board-shots/ (their
// paths printed), and to CONTROLPOINT_SCREENSHOTS too when it names a folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "board/servidor.h"
#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

namespace fs = std::filesystem;

class PaginaTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
    const db::DateTime hoje = db::DateTime::now().date();

    void sql(const std::string& texto) { connection().execute(texto); }
    // A station's state row as it writes it; `falha` names the failing part, if any.
    void estacao(const std::string& nome, const std::string& falha = "", bool fechada = false,
                 const std::string& motivo = "") {
        db::Query q(connection(),
                    "INSERT INTO velta_pec.cp_estacao_status (estacao, codigo_empresa, visto_em, "
                    "data_abate, lote, id_lote_abate, ultima_sequencia, ultimo_resultado, "
                    "ultimo_desfecho, ultimo_motivo, animais_hora, banco, banco_falha, etiqueta, "
                    "etiqueta_falha, ecotrace, ecotrace_falha, leitor, leitor_falha, fechada_em) "
                    "VALUES (:E, 1, :V, :D, '1', 1, 8, 'EX', :DF, :M, 42, :B, :BF, :ET, :EF, "
                    "'EcoTrace: OK', 0, 'Leitor: serial', 0, :F)");
        q.param("E").setText(nome);
        q.param("V").setInteger(db::DateTime::now().seconds());
        q.param("D").setDate(hoje);
        q.param("DF").setText(motivo.empty() ? "✔ GRAVADO" : "✖ NÃO GRAVADO");
        q.param("M").setText(motivo);
        if (motivo.empty()) q.param("M").clear();
        q.param("B").setText(falha == "banco" ? "Banco: sem resposta" : "Banco: conectado");
        q.param("BF").setInteger(falha == "banco");
        q.param("ET").setText(falha == "etiqueta" ? "Etiqueta: TSPRN – FALHOU" : "Etiqueta: OK");
        q.param("EF").setInteger(falha == "etiqueta");
        q.param("F").setInteger(db::DateTime::now().seconds());
        if (!fechada) q.param("F").clear();
        q.execute();
    }
    // The screenshots where the closing note finds them, their paths printed.
    void guardaFotos(const fs::path& pasta) const {
        const fs::path fotos = "/tmp/board-shots";
        fs::create_directories(fotos);
        const char* outra = std::getenv("CONTROLPOINT_SCREENSHOTS");
        for (const char* f : {"notebook-1366.png", "parede-1920.png", "telefone-390.png",
                              "velho.png", "relatorio.png"}) {
            const std::string nome = testdb::engineName(engine()) + "-" + f;
            fs::copy_file(pasta / f, fotos / nome, fs::copy_options::overwrite_existing);
            std::cout << "[ browser  ] screenshot " << (fotos / nome).string() << "\n";
            if (outra && *outra)
                fs::copy_file(pasta / f, fs::path(outra) / nome,
                              fs::copy_options::overwrite_existing);
        }
    }
    void evento(const std::string& tipo, const std::string& motivo, const std::string& texto) {
        db::Query q(connection(),
                    "INSERT INTO velta_pec.cp_estacao_evento (id_evento, estacao, momento, "
                    "data_abate, tipo, texto, brinco, motivo) VALUES "
                    "(nextval('velta_pec.sq_cp_estacao_evento'), 'ABATE-2', :M, :D, :T, :X, "
                    "'106615', :MO)");
        q.param("M").setInteger(db::DateTime::now().seconds());
        q.param("D").setDate(hoje);
        q.param("T").setText(tipo);
        q.param("X").setText(texto);
        q.param("MO").setText(motivo);
        q.execute();
    }
};

std::string le(const fs::path& arquivo) {
    std::ifstream in(arquivo);
    std::stringstream texto;
    texto << in.rdbuf();
    return texto.str();
}

// The value of `chave` at its first place after `secao` in the script's JSON.
std::string campo(const std::string& json, const std::string& secao, const std::string& chave) {
    const auto s = json.find("\"" + secao + "\":");
    if (s == std::string::npos) return "";
    const auto k = json.find("\"" + chave + "\":", s);
    if (k == std::string::npos) return "";
    const auto inicio = k + chave.size() + 3;
    const auto fim = json.find_first_of(",}", inicio);
    return json.substr(inicio, fim - inicio);
}
double numero(const std::string& json, const std::string& secao, const std::string& chave) {
    const std::string v = campo(json, secao, chave);
    return v.empty() ? -1 : std::strtod(v.c_str(), nullptr);
}

TEST_P(PaginaTest, TheWallScreenFitsItsScreensAndGreysOutWhenReadsFail) {
    const fs::path navegador = fs::path(__FILE__).parent_path() / "navegador";
    const char* chromium = std::getenv("CHROMIUM");
    const std::string binario = chromium && *chromium ? chromium : "/usr/bin/chromium";
    if (!fs::exists(binario) || !fs::exists(navegador / "node_modules/playwright-core"))
        GTEST_SKIP() << "needs Chromium and the browser test's npm packages (scripts/setup.sh and "
                        "scripts/test.sh install them)";
    setenv("CONTROLPOINT_BOARD_TARGET_PER_HOUR", "60", 1);
    estacao("ABATE-1");
    estacao("ABATE-2", "", false, "Brinco já foi lido");
    estacao("ABATE-3", "banco");
    estacao("ABATE-4", "", true);
    evento("RECUSA", "LEITURA", "Brinco já foi lido");
    evento("NAOGRAVADO", "ETIQUETA", "Etiqueta não saiu: registro desfeito");
    evento("ETIQUETA", "COURO", "Etiqueta do couro falhou");

    quadro::Opcoes o;
    o.servidor = database().server();
    o.porta = 0;
    quadro::Servidor board(o);
    board.Liga();
    std::thread serve([&] { board.Roda(); });
    const fs::path pasta =
        fs::temp_directory_path() /
        ("cp-quadro-parede-" + std::to_string(getpid()) + "-" + testdb::engineName(engine()));
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    const std::string comando =
        "cd '" + navegador.string() +
        "' && node parede.mjs 'http://127.0.0.1:" + std::to_string(board.porta()) + "/' '" +
        pasta.string() + "' > '" + (pasta / "node.log").string() + "' 2>&1";
    // The script ends by its own deadlines, with or without the page.
    std::thread node([&] { [[maybe_unused]] const int r = std::system(comando.c_str()); });
    const auto aguarda = [&](const char* arquivo) {
        for (int i = 0;
             i < 2000 && !fs::exists(pasta / arquivo) && !fs::exists(pasta / "resultado"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(pasta / arquivo);
    };
    if (aguarda("quatro")) {
        estacao("ABATE-5");
        estacao("ABATE-6", "etiqueta");
        estacao("ABATE-7");
        estacao("ABATE-8");
        std::ofstream(pasta / "oito") << "8";
    }
    if (aguarda("pronto")) {
        // The board's next reads fail: its table is gone from under it.
        sql("ALTER TABLE velta_pec.cp_estacao_status RENAME TO cp_estacao_status_fora");
        std::ofstream(pasta / "quebrado") << "1";
    }
    node.join();
    board.Para();
    serve.join();
    unsetenv("CONTROLPOINT_BOARD_TARGET_PER_HOUR");
    const std::string r = le(pasta / "resultado");
    ASSERT_NE(r.find("\"msVelho\":"), std::string::npos)
        << r << "\n"
        << le(pasta / "node.log") << "\n(" << (pasta / "falha.png") << ")";

    // 4 stations at 1366×768 and 8 at 1920×1080: no scroll, every card and the day's
    // figures on the screen; the failing stations first, the closed one last.
    for (const char* tela : {"notebook", "parede"}) {
        SCOPED_TRACE(tela);
        EXPECT_LE(numero(r, tela, "rolagemVertical"), 0) << r;
        EXPECT_LE(numero(r, tela, "rolagemHorizontal"), 0) << r;
        EXPECT_EQ(campo(r, tela, "cartoesNaTela"), "true") << r;
        EXPECT_EQ(campo(r, tela, "totaisNaTela"), "true") << r;
    }
    EXPECT_NE(
        r.find(
            R"("cartoes":["ABATE-3:falhando","ABATE-1:ativa","ABATE-2:ativa","ABATE-4:fechada"])"),
        std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("cartoes":["ABATE-3:falhando","ABATE-6:falhando","ABATE-1:ativa")"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("ABATE-8:ativa","ABATE-4:fechada"])"), std::string::npos) << r;
    // Read from 5 m: the key numbers at least 40 px, every text at least 4.5:1.
    const double px = numero(r, "parede", "px");
    const double contraste = numero(r, "parede", "contraste");
    EXPECT_GE(px, 40) << r.substr(r.find("\"menorNumero\"", r.find("\"parede\"")), 80);
    EXPECT_GE(contraste, 4.5) << r.substr(r.find("\"pior\"", r.find("\"parede\"")), 160);
    EXPECT_GE(numero(r, "notebook", "contraste"), 4.5) << r;
    // A phone: no sideways scroll, the chart's text still of a readable size.
    EXPECT_LE(numero(r, "telefone", "rolagemHorizontal"), 0) << r;
    EXPECT_GE(numero(r, "telefone", "menorTextoGrafico"), 12) << r;
    EXPECT_GE(numero(r, "telefone", "barras"), 1) << r;
    // Reads failing: grey, saying since when, and no longer "ao vivo".
    EXPECT_EQ(campo(r, "velho", "conexao").find("ao vivo"), std::string::npos) << r;
    EXPECT_NE(campo(r, "velho", "erro").find("Banco de dados"), std::string::npos) << r;
    EXPECT_NE(r.find("\"erros\":[]"), std::string::npos) << r;
    std::cout << "[ browser  ] 1920x1080: smallest key number " << px << " px, lowest contrast "
              << contraste << ":1; 1366x768 lowest contrast " << numero(r, "notebook", "contraste")
              << ":1; phone chart text " << numero(r, "telefone", "menorTextoGrafico")
              << " px; grey after reads failed in "
              << std::strtod(r.c_str() + r.find("\"msVelho\":") + 10, nullptr) << " ms\n";
    guardaFotos(pasta);
    if (!HasFailure()) fs::remove_all(pasta);
}

INSTANTIATE_TEST_SUITE_P(Engines, PaginaTest, testdb::engines(), testdb::engineLabel);

}  // namespace
