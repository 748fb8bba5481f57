#pragma once
// The control point screen on a copy of the demo plant, with the operator's answers
// scripted: the common ground of the screen's tests.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "controlpoint/control_point.h"
#include "platform/db/query.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

namespace testdb {

// The confirmation names the sequence and the stored result ("CONFIRMADO! Seq. 6 – EX").
inline bool Confirmado(const std::string& mensagem) {
    return mensagem.rfind("CONFIRMADO! Seq. ", 0) == 0;
}
// A message without the confirmation's details, for sets of messages.
inline std::string Resumo(const std::string& mensagem) {
    return Confirmado(mensagem) ? "CONFIRMADO!" : mensagem;
}

// Gives an animal just read what the demo station requires: male, age class 2, the
// first breed, species and stamp.
inline void atributosPadrao(controlpoint::TF_PontoControleRastreabilidade1& t) {
    t.tela["edtSexo"].text = "M";
    t.ValidaSexo();
    t.tela["edtIdade"].text = "2";
    t.ValidaIdade();
    t.tela["dblkRaca"].itemIndex = 0;
    t.ValidaRaca();
    t.tela["DBLkGenero"].itemIndex = t.tela["DBLkGenero"].items.empty() ? -1 : 0;
    t.AtualizaEspecie();
    t.tela["dblkCarimbo"].itemIndex = 0;
    t.AtualizaCarimbo();
}

class TelaTest : public EngineTest {
  protected:
    Content content() const override { return Content::Demo; }

    void SetUp() override {
        EngineTest::SetUp();
        // A skipped test gets its folder too (TearDown removes it), so a derived setup
        // that only enters the folder needs no look at the skip of its own.
        // The demo station labels with the system printer: here it is a file of the test.
        etiquetas =
            std::filesystem::temp_directory_path() / ("cp-etiquetas-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(++contadorEtiquetas));
        std::filesystem::create_directories(etiquetas);
        ::setenv("CONTROLPOINT_PORT_TSPRN", (etiquetas / "tsprn.prn").c_str(), 1);
        ::setenv("CONTROLPOINT_LOG_DIR", (etiquetas / "log").c_str(), 1);
    }
    void TearDown() override {
        tela.reset();
        std::error_code e;
        std::filesystem::remove_all(etiquetas, e);
        EngineTest::TearDown();
        ::unsetenv("CONTROLPOINT_PORT_TSPRN");
        ::unsetenv("CONTROLPOINT_LOG_DIR");
    }
    // The bytes a port that is a file of this test received ("" when none).
    std::string recebido(const std::string& arquivo = "tsprn.prn") {
        std::ifstream in(etiquetas / arquivo, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The station's log of today, as written so far.
    std::string diario() {
        std::string tudo;
        std::error_code e;
        for (const auto& f : std::filesystem::directory_iterator(etiquetas / "log", e)) {
            std::ifstream in(f.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            tudo += s.str();
        }
        return tudo;
    }

    db::Connection& db() { return connection(); }

    // Runs a statement with the slaughter day bound as :HOJE (and :ONTEM, :AMANHA).
    void sql(const std::string& texto) {
        db::Query q(db(), texto);
        for (const auto& p : q.params()) {
            if (p.name == "HOJE") q.param("HOJE").setDate(hoje);
            if (p.name == "ONTEM") q.param("ONTEM").setDate(hoje.addDays(-1));
            if (p.name == "AMANHA") q.param("AMANHA").setDate(hoje.addDays(1));
        }
        q.execute();
    }

    // A registration of `lote` with `sequencia` on `dia` for `empresa`.
    void registra(int lote, int sequencia, const db::DateTime& dia, int empresa = 1) {
        db::Query q(
            db(),
            "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
            "id_lote_abate, sequencia_abate, sexo, resultado_classificacao, manual) "
            "VALUES (nextval('velta_pec.sq_registro_abate'), :DIA, :EMPRESA, :LOTE, :SEQ, 'M', "
            "'NR', 0)");
        q.param("DIA").setDate(dia);
        q.param("EMPRESA").setFloat(empresa);
        q.param("LOTE").setFloat(lote);
        q.param("SEQ").setFloat(sequencia);
        q.execute();
    }

    // The screen shown for company 1 on the test station.
    controlpoint::TF_PontoControleRastreabilidade1& abre() {
        db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
            controlpoint::Servicos{db(), dialogs, relogio, kTestStation});
        tela->FormShow();
        return *tela;
    }

    // Presses F3 and picks row `linha` of the lot dialog (Escape with -1).
    void escolheLote(int linha) {
        dialogs.modalAnswers.push_back([linha](ui::ScreenModel& t, ui::ScreenEvents& e) {
            if (linha < 0) return pressKey(e, t, ui::teclas::Escape);
            t["gridLotes"].itemIndex = linha;
            e.change("gridLotes");
            pressKey(e, t, ui::teclas::Enter);
        });
        tecla(ui::teclas::F3);
    }

    void tecla(int key, ui::Modifiers mods = {}) {
        int k = key;
        tela->keyDown(tela->tela.focused(), k, mods);
    }

    const ui::Control& controle(const char* nome) { return tela->tela[nome]; }

    ScriptedDialogs dialogs;
    sys::FixedClock relogio{db::DateTime::now()};
    db::DateTime hoje = db::DateTime::now().date();
    std::unique_ptr<controlpoint::TF_PontoControleRastreabilidade1> tela;
    std::filesystem::path etiquetas;
    static inline int contadorEtiquetas = 0;
};

}  // namespace testdb
