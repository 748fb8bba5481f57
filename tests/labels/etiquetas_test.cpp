// Labels as they reach a port that is a file: the fixed-width lines and the filled
// templates byte for byte, and what the commit and the reprints print.

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <tuple>

#include "controlpoint/tela_fixture.h"
#include "labels/etiqueta_zpl.h"
#include "labels/layout_etiqueta.h"
#include "printing/canal_impressao.h"
#include "printing/dialogos_impressao.h"
#include "printing/impressao_grf.h"
#include "printing/porta_ini.h"
#include "support/servico_ecotrace.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

// Ports are files below the fixture's directory etiquetas, and recebido(name) reads one back;
// without a name it reads the identification port's file, tsprn.prn. The directory shares its name
// with the namespace etiquetas: before "::" the compiler looks for a namespace or type, so both
// uses stand side by side.
class EtiquetasTest : public testdb::TelaTest {
  protected:
    std::string porta(const char* arquivo) { return (etiquetas / arquivo).string(); }

    // The default id 0 will do where the layout's SQL binds no parameter, as in the fixed-width
    // tests here.
    etiquetas::FonteEtiqueta fonte(const Value& id = Value(0)) {
        return {id, Value("0004"), hoje, Value(1)};
    }

    // A layout of this test: its SQL and, for fixed-width layouts, its fields
    // (record, order, type, format, width, content).
    struct Campo {
        // Fields with the same registro end up on one printed line. For tipo "C" conteudo is the
        // text itself, for "V" it names a column of the layout's SQL. tamanho is a text and not a
        // number so that a test can store a malformed width.
        int registro;
        const char* tipo;
        const char* formato;
        const char* tamanho;
        const char* conteudo;
    };
    // Writes the layout row, then one field row per Campo and a record row for each new registro.
    // Keys are derived from id: record id * 100 + registro, field id * 1000 + position. The eighth
    // field of layout 90, on record 3, becomes field 90008 of record 9003. Registro must stay
    // below 100 and the field count below 1000, or the keys of two layouts could meet.
    void layout(int id, const std::string& sqlLayout, const std::vector<Campo>& campos,
                int novo = 0, const char* modelo203 = nullptr, const char* modelo300 = nullptr,
                const char* modelo600 = nullptr) {
        db::Query l(db(),
                    "INSERT INTO velta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, "
                    "novo_layout, layout_etiqueta, "
                    "layout_etiqueta_300dpi, layout_etiqueta_600dpi) VALUES (:ID, 'TESTE', :SQL, "
                    "1, :NOVO, :M1, :M2, :M3)");
        l.param("ID").setInteger(id);
        l.param("SQL").setText(sqlLayout);
        l.param("NOVO").setInteger(novo);
        // A template that is not given is bound as empty text, so the statement has a value for
        // each of its three template parameters.
        auto modelo = [&](const char* nome, const char* texto) {
            if (texto)
                l.param(nome).setText(texto);
            else
                l.param(nome).setText("");
        };
        modelo("M1", modelo203);
        modelo("M2", modelo300);
        modelo("M3", modelo600);
        l.execute();
        // Counts through the whole layout and does not restart with a new record: in layout 90 the
        // two fields of record 2 get 4 and 5. Within a record the fields thus keep the order of
        // the list.
        int ordem = 0;
        for (const Campo& c : campos) {
            ++ordem;
            // Several fields share a record, so this statement runs again with the same key; NOT
            // EXISTS turns the repeat into an insert of no rows instead of a duplicate key.
            db::Query r(db(),
                        "INSERT INTO velta_ven.layout_exp_registro (id_layout_exp_registro, "
                        "id_layout_exp, ordem) "
                        "SELECT :REG, :ID, :ORDEM FROM dual WHERE NOT EXISTS (SELECT 1 FROM "
                        "velta_ven.layout_exp_registro "
                        "WHERE id_layout_exp_registro = :REG)");
            r.param("REG").setInteger(id * 100 + c.registro);
            r.param("ID").setInteger(id);
            r.param("ORDEM").setInteger(c.registro);
            r.execute();
            db::Query f(db(),
                        "INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, "
                        "id_layout_exp_registro, ordem, "
                        "tipo, formato, tamanho, conteudo, nome) VALUES (:ID, :REG, :ORDEM, :TIPO, "
                        ":FORMATO, :TAMANHO, "
                        ":CONTEUDO, 'CAMPO')");
            f.param("ID").setInteger(id * 1000 + ordem);
            f.param("REG").setInteger(id * 100 + c.registro);
            f.param("ORDEM").setInteger(ordem);
            f.param("TIPO").setText(c.tipo);
            if (c.formato)
                f.param("FORMATO").setText(c.formato);
            else
                f.param("FORMATO").setText("");
            f.param("TAMANHO").setText(c.tamanho);
            f.param("CONTEUDO").setText(c.conteudo);
            f.execute();
        }
    }
    // Reads the row straight after open, so the layout must exist.
    bool carimbado(int id) {
        db::Query q(
            db(),
            "SELECT data_ultima_utilizacao FROM velta_ven.layout_exp WHERE id_layout_exp = :ID");
        q.param("ID").setInteger(id);
        q.open();
        return !q.value("data_ultima_utilizacao").isNull();
    }
    // Row 1 has a value above a thousand and a null, row 2 a short name and no null. A layout
    // picks one of them through n; without that condition it prints both.
    void tabelaDeTeste() {
        db().execute(
            "CREATE TABLE etq_teste (peso NUMERIC(10,2), dia DATE, nome VARCHAR(20), vazio "
            "VARCHAR(10), n INTEGER)");
        sql("INSERT INTO etq_teste (peso, dia, nome, vazio, n) VALUES (1234.5, :HOJE, 'MARIA', "
            "NULL, 1)");
        sql("INSERT INTO etq_teste (peso, dia, nome, vazio, n) VALUES (7, :HOJE, 'JO', 'X', 2)");
    }
};

TEST_P(EtiquetasTest, AFixedWidthLabelReachesAFilePortByteForByte) {
    tabelaDeTeste();
    const std::string sqlLayout =
        "SELECT peso AS \"PESO\", dia AS \"DIA\", nome AS \"NOME\", vazio AS \"VAZIO\" FROM "
        "etq_teste WHERE n = 1";
    layout(90, sqlLayout,
           {{1, "C", nullptr, "6", "PESO:"},
            {1, "V", "9G990D00", "9", "PESO"},
            {1, "C", nullptr, "5", "AÇÃO"},
            {2, "V", "DD/MM/YYYY", "10", "DIA"},
            {2, "C", nullptr, "1", "|"},
            {3, "V", nullptr, "5", "VAZIO"},
            {3, "V", nullptr, "4", "NOME"},
            {3, "C", nullptr, "1", "#"}});
    etiquetas::ImprimirLayoutLinhas(db(), 90, sqlLayout, fonte(), porta("linhas.prn"));

    char data[16];
    std::snprintf(data, sizeof data, "%02d/%02d/%04d", hoje.day(), hoje.month(), hoje.year());
    // Ç and Ã are two bytes each in this UTF-8 source and must arrive as the single bytes C7 and
    // C3.
    const std::string esperado =
        std::string("PESO: 1.234,50 A\xC7\xC3O\r\n") + data + "|\r\n" + "MARI#\r\n";
    EXPECT_EQ(recebido("linhas.prn"), esperado)
        << "a constant, a number with comma decimals and point thousands, a date, a text cut to "
           "its width, "
           "a null moving the next field left, in WINDOWS-1252 with CR LF";
    EXPECT_TRUE(carimbado(90));
    // The day's use is stamped once: the day's other labels write nothing more.
    db().execute(
        "UPDATE velta_ven.layout_exp SET data_ultima_utilizacao = NULL WHERE id_layout_exp = 90");
    // The column was emptied by hand, so a second stamp would show up here. That it stays empty
    // means the day's use is remembered outside this row.
    etiquetas::ImprimirLayoutLinhas(db(), 90, sqlLayout, fonte(), porta("linhas.prn"));
    EXPECT_FALSE(carimbado(90));

    // The query has no condition and returns both rows of the table, hence two line ends.
    layout(91, "SELECT n AS \"N\" FROM etq_teste", {});
    etiquetas::ImprimirLayoutLinhas(db(), 91, "SELECT n AS \"N\" FROM etq_teste", fonte(),
                                    porta("vazio.prn"));
    EXPECT_EQ(recebido("vazio.prn"), "\r\n\r\n") << "no fields: one empty line per row";
}

TEST_P(EtiquetasTest, UnquotedColumnsPrintAlikeOnBothEngines) {
    db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    tabelaDeTeste();
    // Written as the suite writes its layouts: unquoted names, upper-case fields.
    const std::string sqlLayout = "SELECT nome, peso FROM etq_teste WHERE n = 1";
    // "MARIA" is filled to 6, and "1234,50" to 8 with the last blank dropped at the line's end.
    // Without G in the format there is no thousands point. The fields ask for NOME and PESO in
    // upper case, whatever case the engine gives an unquoted column.
    layout(97, sqlLayout, {{1, "V", nullptr, "6", "NOME"}, {1, "V", "9990D00", "8", "PESO"}});
    etiquetas::ImprimirLayoutLinhas(db(), 97, sqlLayout, fonte(), porta("linhas.prn"));
    EXPECT_EQ(recebido("linhas.prn"), "MARIA 1234,50\r\n");
    // The same template goes in for the three resolutions, so the result does not depend on which
    // one the station has set.
    layout(98, sqlLayout, {}, 1, "<<NOME>>", "<<NOME>>", "<<NOME>>");
    etiquetas::TParametrosEtiquetaList p;
    etiquetas::ImprimirEtiqueta(db(), p, porta("zpl.prn"), "", nullptr, 98, testdb::kTestStation);
    EXPECT_EQ(recebido("zpl.prn"), "MARIA\r\n");
}

TEST_P(EtiquetasTest, BadLayoutDataFailsClearlyAndStillStamps) {
    tabelaDeTeste();
    const std::string sqlLayout = "SELECT nome AS \"NOME\" FROM etq_teste";
    if (engine() == db::Engine::Sqlite) {
        // Only the embedded engine stores a text in the integer column of the width.
        layout(92, sqlLayout, {{1, "V", nullptr, "4) AS X1, (SELECT 1", "NOME"}});
        try {
            // The width is no bound value but becomes part of the statement, so it has to be
            // checked before the SQL is built. The message is compared because a database error
            // would also be an exception, yet would show that the text had got through.
            etiquetas::ImprimirLayoutLinhas(db(), 92, sqlLayout, fonte(), porta("x.prn"));
            ADD_FAILURE() << "a width that is not a whole number must not reach the SQL";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("não é um número inteiro"), std::string::npos)
                << e.what();
        }
    }
    // A quoted name cannot close its identifier.
    layout(93, sqlLayout, {{1, "V", nullptr, "4", "NOME\" FROM etq_teste --"}});
    // The quotation mark inside the name must stay part of the identifier. It then names a column
    // that the query does not have, and the print fails instead of running the rest of the text as
    // SQL.
    EXPECT_ANY_THROW(etiquetas::ImprimirLayoutLinhas(db(), 93, sqlLayout, fonte(), porta("y.prn")));
    // A port that cannot be opened still stamps the layout's usage.
    layout(94, sqlLayout, {{1, "V", nullptr, "4", "NOME"}});
    // The folder "nao" does not exist, so the file cannot be created. The stamp checked next
    // therefore does not depend on a successful print.
    EXPECT_ANY_THROW(
        etiquetas::ImprimirLayoutLinhas(db(), 94, sqlLayout, fonte(), porta("nao/existe.prn")));
    EXPECT_TRUE(carimbado(94));
    EXPECT_THROW(etiquetas::ImprimirLayoutLinhas(db(), 94, sqlLayout, fonte(), "  "),
                 std::runtime_error)
        << "an empty port name is refused";
}

TEST_P(EtiquetasTest, ATemplateIsFilledExactlyAsThePlaceholdersSay) {
    db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    tabelaDeTeste();
    // <<nome>> is filled along with <<NOME>> because the exact form occurs too. <<UNICODE HEX>>
    // takes column HEX and decodes 4100 and C700 to "A" and "Ç", sent as UTF-8. <<FALTA>> has no
    // column and stays as written. PESO has no format here, so 1234.5 comes out as "1234,5" with
    // neither point nor filler.
    const char* modelo = "^XA<<NOME>>|<<nome>>|<<UNICODE HEX>>|<<FALTA>>|<<PESO>>^XZ";
    layout(95,
           "SELECT nome AS \"NOME\", '4100C700' AS \"HEX\", peso AS \"PESO\" FROM etq_teste WHERE "
           "n = :N",
           {}, 1, modelo, "300:<<NOME>>", "600:<<NOME>>");
    etiquetas::TParametrosEtiquetaList p;
    p.Add({"N", Value(1), db::ParamType::Integer});
    etiquetas::ImprimirEtiqueta(db(), p, porta("zpl.prn"), "", nullptr, 95, testdb::kTestStation);
    EXPECT_EQ(recebido("zpl.prn"), "^XAMARIA|MARIA|A\xC3\x87|<<FALTA>>|1234,5^XZ\r\n")
        << "every case variant once the exact form occurs, UNICODE decoded, unknown names kept, "
           "UTF-8";

    // The print above used the station's setting as it came and took the first template; codes 2
    // and 3 must switch to the 300 and 600 dpi texts. The setting is changed between prints with
    // nothing reopened, so it has to be read at print time.
    for (auto [codigo, esperado] :
         {std::pair{"2", "300:MARIA\r\n"}, std::pair{"3", "600:MARIA\r\n"}}) {
        db::Query r(db(),
                    "UPDATE velta_pcp.parametro_balanca SET resolucao_impressora_zebra = :R WHERE "
                    "estacao = :E");
        r.param("R").setText(codigo);
        r.param("E").setText(testdb::kTestStation);
        r.execute();
        etiquetas::ImprimirEtiqueta(db(), p, porta("dpi.prn"), "", nullptr, 95,
                                    testdb::kTestStation);
        EXPECT_EQ(recebido("dpi.prn"), esperado) << "resolution " << codigo;
    }

    // No row: nothing is sent and the label fails, the usage is stamped all the same.
    layout(96, "SELECT nome AS \"NOME\" FROM etq_teste WHERE n = :N", {}, 1, "X<<NOME>>",
           "X<<NOME>>", "X<<NOME>>");
    // The list is the one used above; with N = 99 the same kind of query finds no row.
    p.Get(0)->valor = Value(99);
    try {
        etiquetas::ImprimirEtiqueta(db(), p, porta("nada.prn"), "", nullptr, 96,
                                    testdb::kTestStation);
        ADD_FAILURE() << "a label without a row is a failed label";
    } catch (const std::exception& e) {
        EXPECT_STREQ(
            e.what(),
            "O SQL do Layout Etiqueta (96) não trouxe nenhuma linha para esta etiqueta: nada foi "
            "impresso. Por favor verifique.");
    }
    EXPECT_EQ(recebido("nada.prn"), "");
    EXPECT_TRUE(carimbado(96));

    // The layout's SQL still contains :N while the list is empty. The print must stop with the
    // parameter's name and the layout's number instead of running with an unbound value.
    etiquetas::TParametrosEtiquetaList semN;
    try {
        etiquetas::ImprimirEtiqueta(db(), semN, porta("p.prn"), "", nullptr, 96,
                                    testdb::kTestStation);
        ADD_FAILURE() << "a parameter without a record stops the print";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "Parâmetro (N) informado no SQL do Layout de Etiqueta (96) não previsto na "
                     "Rotina de Impressão");
    }
    // No layout has this id; that is an error of its own, not an empty label.
    EXPECT_THROW(etiquetas::ImprimirEtiqueta(db(), p, porta("p.prn"), "", nullptr, 4242,
                                             testdb::kTestStation),
                 std::runtime_error);
}

// The demo station labels with method "E" at point 1 and prints leather labels for
// lot 101: a confirmation prints both.
class EtiquetasDoCommitTest : public EtiquetasTest {
  protected:
    // Registers one animal the way the operator does: F2, the reading, the attributes, then F12.
    // The screen is opened and the lot chosen on the first call only, so a test can confirm
    // several animals in a row. Opening loads the ports, so a test that changes one calls abre()
    // first, sets Parametros, and then comes here. dia is the text given to ProcessaLeitura, in
    // these tests the ear tag's number.
    controlpoint::TF_PontoControleRastreabilidade1& confirma(const char* dia) {
        auto& t = tela ? *tela : abre();
        if (!t.operacaoTela.selecionouLoteAbate) escolheLote(0);
        tecla(teclas::F2);
        t.ProcessaLeitura(dia);
        testdb::atributosPadrao(t);
        tecla(teclas::F12);
        return t;
    }
    // Both texts are pasted into the SQL, so they are meant for literals of the tests. tabela may
    // carry an alias, as "historico_anomalia h" does, for use in onde.
    std::int64_t conta(const std::string& tabela, const std::string& onde) {
        db::Query q(db(), "SELECT count(*) AS n FROM " + tabela + " WHERE " + onde);
        q.open();
        return q.value("n").toInt();
    }
};

TEST_P(EtiquetasDoCommitTest, AConfirmationPrintsTheIdentificationAndTheLeatherLabel) {
    auto& t = abre();
    // A file port keeps just the last label written to it, so the leather label needs a file of
    // its own if both are to be read.
    t.Parametros.portaImpressoraCouro = porta("couro.prn");
    confirma("1055200018291880");
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    const std::string zpl = recebido();
    EXPECT_NE(zpl.find("^FDSEQ 4^FS"), std::string::npos) << zpl;
    EXPECT_NE(zpl.find("BRINCO: 1055200018291880"), std::string::npos) << zpl;
    EXPECT_NE(recebido("couro.prn").find("BRINCO: 1055200018291880"), std::string::npos)
        << recebido("couro.prn");
}

// A station's own leather port (its setting leather_port) takes its leather labels,
// whatever the plant-wide value says.
TEST_P(EtiquetasDoCommitTest, AStationsOwnLeatherPortTakesItsLeatherLabels) {
    ::setenv("CONTROLPOINT_LEATHER_PORT", porta("propria.prn").c_str(), 1);
    // The screen takes the variable while it opens, so it must be set before this call. It can be
    // removed right after, which keeps it from reaching other tests.
    auto& t = abre();
    ::unsetenv("CONTROLPOINT_LEATHER_PORT");
    EXPECT_EQ(t.Parametros.portaImpressoraCouro, porta("propria.prn"));
    confirma("1055200018291880");
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    EXPECT_NE(recebido("propria.prn").find("BRINCO: 1055200018291880"), std::string::npos)
        << recebido("propria.prn");
}

TEST_P(EtiquetasDoCommitTest,
       AFailedIdentificationLabelUndoesTheRegistrationAndAFailedLeatherLabelDoesNot) {
    auto& t = abre();
    // The folder "sem" does not exist, so opening the port fails, while the leather port is a good
    // one. An empty leather file then shows that the first failure ended the printing.
    t.Parametros.portaImpressora = porta("sem/pasta.prn");
    t.Parametros.portaImpressoraCouro = porta("couro.prn");
    confirma("1055200018291880");
    EXPECT_EQ(controle("lblMensagem").text,
              "Atenção! Falha na Impressão da Etiqueta! Sequência: 4");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_EQ(controle("lblMensagemTecnica").text,
              "Mensagem Técnica: Problemas ao abrir a porta " + porta("sem/pasta.prn") +
                  " da impressora ! (" + porta("sem/pasta.prn") +
                  ": Arquivo ou diretório inexistente) – NADA FOI GRAVADO: o registro foi "
                  "desfeito; confirme de novo "
                  "(F12).");
    EXPECT_EQ(conta("velta_pec.registro_abate", "numero_brinco = '1055200018291880'"), 0);
    // Looks for history rows whose registration is gone: undoing the registration must take its
    // anomaly history with it.
    EXPECT_EQ(conta("velta_pec.historico_anomalia h",
                    "NOT EXISTS (SELECT 1 FROM velta_pec.registro_abate r "
                    "WHERE r.id_registro_abate = h.id_registro_abate)"),
              0);
    EXPECT_EQ(recebido("couro.prn"), "") << "the leather label is not attempted";

    // The ports now change roles: the identification label can be printed and the leather label
    // cannot. F12 alone is pressed, without a new reading, so the screen must have kept the undone
    // animal's data.
    t.Parametros.portaImpressora = porta("tsprn.prn");
    t.Parametros.portaImpressoraCouro = porta("sem/pasta.prn");
    tecla(teclas::F12);
    EXPECT_EQ(conta("velta_pec.registro_abate", "numero_brinco = '1055200018291880'"), 1)
        << "a failed leather label deletes nothing";
    // Stored, its leather label not printed: the label's red failure stands, and the
    // remedy names the sequence and the reprint.
    EXPECT_EQ(controle("lblMensagem")
                  .text.rfind("Atenção! Falha na Impressão da Etiqueta! Sequência: ", 0),
              0u)
        << controle("lblMensagem").text;
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_NE(controle("lblResultado").text.find(" GRAVADO SEQ "), std::string::npos)
        << controle("lblResultado").text;
    EXPECT_NE(controle("lblMensagemTecnica").text.find("reimprima: Ctrl+S, marque Etiqueta Couro"),
              std::string::npos)
        << controle("lblMensagemTecnica").text;
}

TEST_P(EtiquetasDoCommitTest, ReprintsTheSecondCopyAndTheLastLabel) {
    auto& t = abre();
    t.Parametros.portaImpressoraCouro = porta("couro.prn");
    confirma("1055200018291880");
    confirma("1055200014829131");
    // Both files still hold the confirmations' labels. They are removed so that what is read below
    // can only come from the reprint.
    std::filesystem::remove(etiquetas / "tsprn.prn");
    std::filesystem::remove(etiquetas / "couro.prn");

    // Last label, identification and leather ticked.
    dialogs.modalAnswers.push_back([](ui::ScreenModel& d, ui::ScreenEvents& e) {
        EXPECT_EQ(d.caption, "Selecionar a Etiqueta para Reimpressão");
        d["chkEtiquetaCouro"].checked = true;
        e.click("btnOk");
    });
    // The click runs the selection dialog to its end before it returns, which is why the answer
    // had to be queued first.
    t.click("B_UltimaEtiqueta");
    EXPECT_NE(recebido().find("BRINCO: 1055200014829131"), std::string::npos) << recebido();
    EXPECT_NE(recebido("couro.prn").find("BRINCO: 1055200014829131"), std::string::npos);

    // Second copy of sequence 4, identification only.
    std::filesystem::remove(etiquetas / "tsprn.prn");
    std::filesystem::remove(etiquetas / "couro.prn");
    // Confirming without touching a box prints the identification label alone: that one comes
    // ticked, the leather label does not.
    dialogs.modalAnswers.push_back([](ui::ScreenModel&, ui::ScreenEvents& e) { e.click("btnOk"); });
    t.click("SpeedButton2");
    // The panel asking for the sequence appears after the dialog is confirmed; Enter in its field
    // starts the reprint, hides the panel and clears the field for the next use.
    ASSERT_TRUE(controle("PanelSequenciaAbate").visible);
    EXPECT_EQ(t.tela.focused(), "edtSequenciaAbate");
    t.tela["edtSequenciaAbate"].text = "4";
    tecla(teclas::Enter);
    EXPECT_NE(recebido().find("BRINCO: 1055200018291880"), std::string::npos) << recebido();
    EXPECT_EQ(recebido("couro.prn"), "");
    EXPECT_FALSE(controle("PanelSequenciaAbate").visible);
    EXPECT_EQ(controle("edtSequenciaAbate").text, "");

    // A sequence of nobody: "Etiqueta não encontrada", nothing printed.
    std::filesystem::remove(etiquetas / "tsprn.prn");
    // The dialog comes before the sequence is known, so it needs an answer even for a sequence
    // that does not exist.
    dialogs.modalAnswers.push_back([](ui::ScreenModel&, ui::ScreenEvents& e) { e.click("btnOk"); });
    t.click("SpeedButton2");
    t.tela["edtSequenciaAbate"].text = "77";
    tecla(teclas::Enter);
    EXPECT_EQ(dialogs.warnings.back(), "Etiqueta não encontrada: sequência 77");
    EXPECT_EQ(recebido(), "");
    EXPECT_EQ(conta("velta_pec.registro_abate",
                    "numero_brinco IN ('1055200018291880', '1055200014829131')"),
              2)
        << "a reprint never deletes";
}

TEST_P(EtiquetasDoCommitTest, PrinterDialogChangesThePortsForTheDay) {
    auto& t = abre();
    // Kept for comparison: the leather port is a file path and not one of the usual port names, so
    // the dialog has to show it as an item or OK would lose it.
    const std::string arquivoCouro = t.Parametros.portaImpressoraCouro;
    dialogs.modalAnswers.push_back([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
        EXPECT_EQ(d.caption, "Configurações de Impressão");
        EXPECT_EQ(d["cbPortaImpressao"].itemIndex, 1) << "TSPRN preselected";
        const auto& couro = d["cbPortaImpressaoEtqCouro"];
        // Checked before use, because the index goes into at() two lines below and a negative one
        // would turn into a huge position.
        ASSERT_GE(couro.itemIndex, 0) << "a file path the list does not hold is shown";
        EXPECT_EQ(couro.items.at(static_cast<std::size_t>(couro.itemIndex)).text, arquivoCouro);
        d["cbPortaImpressao"].itemIndex = 2;
        e.click("btnOk");
    });
    t.click("B_Impressora");
    EXPECT_EQ(t.Parametros.portaImpressora, "LPT1");
    EXPECT_EQ(t.Parametros.portaImpressoraCouro, arquivoCouro) << "OK keeps it";

    // The second visit changes the leather port alone; position 5 of its list is COM1, as position
    // 2 of the first list was LPT1.
    dialogs.modalAnswers.push_back([](ui::ScreenModel& d, ui::ScreenEvents& e) {
        d["cbPortaImpressaoEtqCouro"].itemIndex = 5;
        e.click("btnOk");
    });
    t.click("B_Impressora");
    EXPECT_EQ(t.Parametros.portaImpressoraCouro, "COM1");
}

TEST_P(EtiquetasDoCommitTest, ALabelThatWouldPrintNothingFailsAndUndoesTheNewRegistration) {
    // prepara spoils the demo data before a confirmation and desfaz puts it back, so that the next
    // case fails for its own reason. The last case has nothing after it and needs no desfaz.
    // tecnica is a piece of the expected technical message.
    struct Caso {
        const char* porque;
        const char* prepara;
        const char* desfaz;
        const char* tecnica;
    };
    const Caso casos[] = {
        {"no resolution",
         "UPDATE velta_pcp.parametro_balanca SET resolucao_impressora_zebra = NULL",
         "UPDATE velta_pcp.parametro_balanca SET resolucao_impressora_zebra = '1'",
         "RESOLUCAO_IMPRESSORA_ZEBRA"},
        {"resolution 7", "UPDATE velta_pcp.parametro_balanca SET resolucao_impressora_zebra = '7'",
         "UPDATE velta_pcp.parametro_balanca SET resolucao_impressora_zebra = '1'",
         "RESOLUCAO_IMPRESSORA_ZEBRA"},
        {"no row",
         "UPDATE velta_ven.layout_exp SET sql = 'SELECT 1 AS X FROM dual WHERE 1 = 0' WHERE "
         "id_layout_exp = 1",
         nullptr, "não trouxe nenhuma linha"},
    };
    // Opened before the data is spoiled: the failures below prove that resolution and layout SQL
    // are read when a label is printed, not kept from the opening.
    abre();
    for (const Caso& c : casos) {
        db().execute(c.prepara);
        confirma("1055200018291880");
        // rfind with position 0 finds the text at the very start or not at all, so this tests a
        // prefix and leaves the sequence number open.
        EXPECT_EQ(controle("lblMensagem")
                      .text.rfind("Atenção! Falha na Impressão da Etiqueta! Sequência: ", 0),
                  0u)
            << c.porque << ": " << controle("lblMensagem").text;
        EXPECT_NE(controle("lblMensagemTecnica").text.find(c.tecnica), std::string::npos)
            << c.porque << ": " << controle("lblMensagemTecnica").text;
        EXPECT_EQ(conta("velta_pec.registro_abate", "numero_brinco = '1055200018291880'"), 0)
            << c.porque;
        EXPECT_EQ(controle("lblStatusEtiqueta").text, "Etiqueta: TSPRN (tsprn.prn) – FALHOU")
            << c.porque;
        EXPECT_EQ(controle("lblStatusEtiqueta").color, ui::cores::Vermelho);
        if (c.desfaz) db().execute(c.desfaz);
    }
    EXPECT_NE(diario().find("[error] estacao=TEST-STATION lote=1 seq=4 | NÃO GRAVADA: a etiqueta "
                            "de identificação não "
                            "foi impressa e o registro foi desfeito"),
              std::string::npos)
        << diario();
}

TEST_P(EtiquetasDoCommitTest, TheNewLabelBindsTheStoredBadgeAndTheSlaughterDayAsADate) {
    auto& t = abre();
    // The row is found only if :DATA_ABATE compares equal to the DATE column. The badge is printed
    // twice, once as bound and once as stored, so "0004|0004" shows both the same value and the
    // kept leading zeros; a badge bound as a number would print 4.
    layout(97,
           "SELECT r.cracha AS \"GRAVADO\", :CRACHA AS \"CRACHA\" FROM velta_pec.registro_abate r "
           "WHERE r.id_registro_abate = :ID_REGISTRO_ABATE AND r.data_abate = :DATA_ABATE",
           {}, 1, "^XA<<CRACHA>>|<<GRAVADO>>^XZ", "", "");
    // Set on the open screen, so the next confirmation uses layout 97 and its template instead of
    // the demo's layout.
    t.Parametros.idLayoutEtqIdentificaAbate = Value(97);
    t.Parametros.novo_layout = Value(1);
    // The leather label elsewhere (a shared plant sends it to the identification's port).
    t.Parametros.portaImpressoraCouro = porta("couro.prn");
    confirma("1055200018291880");
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    EXPECT_EQ(recebido(), "^XA0004|0004^XZ\r\n") << "the badge as stored, found by the DATE column";
}

TEST_P(EtiquetasDoCommitTest, AReprintOfALotWithANullLeatherFlagPrintsNoLeatherLabel) {
    auto& t = abre();
    t.Parametros.portaImpressoraCouro = porta("couro.prn");
    confirma("1055200018291880");
    std::filesystem::remove(etiquetas / "couro.prn");
    // Done after the confirmation, so the animal itself was registered with the lot's original
    // setting and the reprint alone meets the null.
    db().execute("UPDATE velta_pec.ordem_compra_gado SET imprimir_etiqueta_couro = NULL");
    dialogs.modalAnswers.push_back([](ui::ScreenModel& d, ui::ScreenEvents& e) {
        d["chkEtiquetaCouro"].checked = true;
        e.click("btnOk");
    });
    bool avisado = false;
    // The second answer in the queue meets the notice that follows the selection. Without a notice
    // it would never run and avisado would stay false.
    dialogs.modalAnswers.push_back([&](ui::ScreenModel&, ui::ScreenEvents&) { avisado = true; });
    t.click("B_UltimaEtiqueta");
    EXPECT_EQ(recebido("couro.prn"), "") << "null counts as 0";
    EXPECT_TRUE(avisado) << "the notice says the lot prints no leather label";
}

// GoogleTest registers parameterised tests under the class they name and does not pass them on to
// derived classes, so each of the three fixtures needs its own line. The position does not matter:
// tests of this fixture defined further down are covered as well.
INSTANTIATE_TEST_SUITE_P(Engines, EtiquetasDoCommitTest, testdb::engines(), testdb::engineLabel);

// Four digits make one UTF-16 unit with the low byte first: "4100" is 0041, "A". "3DD800DE" gives
// D83D and DE00, which combine to U+1F600, four bytes in UTF-8. Leftover digits that do not fill a
// unit are ignored.
TEST(HexParaTexto, DecodesLittleEndianUtf16) {
    EXPECT_EQ(etiquetas::HexParaTexto("4100"), "A");
    EXPECT_EQ(etiquetas::HexParaTexto("410042"), "A") << "an odd byte is dropped";
    EXPECT_EQ(etiquetas::HexParaTexto("41004"), "A") << "an odd digit is dropped";
    EXPECT_EQ(etiquetas::HexParaTexto("3DD800DE"), "\xF0\x9F\x98\x80") << "a surrogate pair";
    EXPECT_EQ(etiquetas::HexParaTexto("ZZ00"), "") << "not hexadecimal: no character";
}

// A print server that takes the connection and never answers: the label fails within
// the label's limit instead of freezing the station.
TEST(CanalImpressao, ASystemPrinterThatNeverAnswersFailsTheLabel) {
    // There is no accept in this test. The kernel still completes the connection from the listen
    // queue, so the client connects normally and then waits for an answer that does not come.
    const int ouvinte = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(ouvinte, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one; getsockname reads it back for
    // CUPS_SERVER.
    ASSERT_EQ(::bind(ouvinte, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    ASSERT_EQ(::listen(ouvinte, 8), 0);
    socklen_t tamanho = sizeof endereco;
    ::getsockname(ouvinte, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ntohs(endereco.sin_port))).c_str(), 1);
    // libcups remembers its server; passing nullptr makes it go back to the default, which takes
    // CUPS_SERVER into account. The same call at the end undoes it once the variable is removed.
    cupsSetServer(nullptr);
    // The screen's way of waiting: the write runs aside while the caller goes on ticking.
    int batidas = 0;
    // Gives the printing code a way to wait: it receives the write as a function and must return
    // after the write has ended. The object is not used again by name; batidas above 0 at the end
    // proves that it took effect.
    printing::EsperaImpressao espera([&](const std::function<void()>& escrita) {
        std::atomic<bool> fim{false};
        // The failure is caught in the test's own thread below. It therefore has to be carried
        // over by the printing code, since an exception leaving escrita here would end the whole
        // process.
        std::thread t([&] {
            escrita();
            fim = true;
        });
        while (!fim) {
            ++batidas;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The thread refers to fim and escrita, which end with this function, so it must be joined
        // before returning.
        t.join();
    });
    // Labels take two ways to a printer, line by line or as one text, and both have to give up.
    for (const bool linhas : {true, false}) {
        const auto inicio = std::chrono::steady_clock::now();
        try {
            if (linhas) {
                printing::CanalLinhas canal;
                canal.Open("TSPRN");
                canal.WriteLine("^XA^XZ");
                canal.Close();
            } else {
                printing::EnviarTextoImpressora("^XA^XZ", "TSPRN");
            }
            ADD_FAILURE() << "a server that never answers takes no label";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("impressora do sistema"), std::string::npos)
                << e.what();
        }
        std::cout << "[ printer  ] " << (linhas ? "line channel" : "label text") << " failed after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - inicio)
                         .count()
                  << " ms\n";
    }
    EXPECT_GT(batidas, 0) << "the caller went on while the write waited";
    ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    ::close(ouvinte);
}

// A thermal printer's raw port on the network: "host:port" is sent over TCP, never
// written to a file of that name.
TEST(CanalImpressao, AHostAndPortGoesToThePrintersRawPort) {
    const auto [ouvinte, porta] = testdb::PortaLocal(true);
    std::string recebido;
    // Plays the printer: takes one connection and reads until the sender closes it. The socket is
    // captured as s because C++17 does not let a lambda capture a structured binding directly.
    std::thread impressora([&, s = ouvinte] {
        const int c = ::accept(s, nullptr, nullptr);
        char b[4096];
        for (ssize_t n; (n = ::read(c, b, sizeof b)) > 0;)
            recebido.append(b, static_cast<std::size_t>(n));
        ::close(c);
    });
    const std::string endereco = "127.0.0.1:" + std::to_string(porta);
    // A printer that does not speak the host status: asked nothing.
    ::setenv("CONTROLPOINT_LABEL_STATUS", "off", 1);
    EXPECT_EQ(printing::EnviarTextoImpressora("^XA^FDSEQ 4^FS^XZ", endereco), "");
    ::unsetenv("CONTROLPOINT_LABEL_STATUS");
    // The join waits for the sender's end of data; recebido is filled by the other thread and may
    // be read only from here on.
    impressora.join();
    ::close(ouvinte);
    EXPECT_EQ(recebido, "^XA^FDSEQ 4^FS^XZ\r\n");
    EXPECT_FALSE(std::filesystem::exists(endereco)) << "no file of that name";

    // Nobody listens: the failure names the port it tried.
    const int fechada = testdb::PortaLocal(false).second;
    try {
        printing::EnviarTextoImpressora("^XA^XZ", "127.0.0.1:" + std::to_string(fechada));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        const std::string onde = "127.0.0.1:" + std::to_string(fechada);
        EXPECT_EQ(std::string(e.what()), "Problemas ao abrir a porta " + onde +
                                             " da impressora ! (" + onde + ": Conexão recusada)");
    }
    struct Caso {
        const char* porta;
        printing::DestinoPorta::Tipo tipo;
    };
    using T = printing::DestinoPorta::Tipo;
    // A network port needs a host and a number that a port can have: "zebra:porta" has no number
    // and 99999 is above 65535. "C:\\etiquetas" and "/tmp/a:9100" are paths in spite of their
    // colon, and brackets hold an IPv6 address.
    const Caso casos[] = {{"etiquetadora-1:9100", T::Rede}, {"[::1]:9100", T::Rede},
                          {"10.0.0.7:9100", T::Rede},       {"C:\\etiquetas", T::Arquivo},
                          {"zebra:porta", T::Arquivo},      {"zebra:99999", T::Arquivo},
                          {"/tmp/a:9100", T::Arquivo}};
    for (const Caso& c : casos) EXPECT_EQ(printing::ResolvePorta(c.porta).tipo, c.tipo) << c.porta;
    ::setenv("CONTROLPOINT_PORT_TSPRN", "etiquetadora-1:9100", 1);
    EXPECT_EQ(printing::ResolvePorta("TSPRN").tipo, T::Rede);
    EXPECT_EQ(printing::NomeDaPorta("TSPRN"), "TSPRN (etiquetadora-1:9100)")
        << "the operator is told where it went";
    ::unsetenv("CONTROLPOINT_PORT_TSPRN");
}

TEST(CanalImpressao, BlankTextIsNotSentAndPortsMapAsTheWorkstationSays) {
    // The process id keeps two runs at the same time out of each other's folder.
    const auto pasta =
        std::filesystem::temp_directory_path() / ("cp-canal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    // Blanks, tabs and line ends alone count as no label: the call returns without an error and
    // without touching the port.
    printing::EnviarTextoImpressora(" \r\n\t", (pasta / "branco.prn").string());
    EXPECT_FALSE(std::filesystem::exists(pasta / "branco.prn"))
        << "no channel is opened for a blank label";
    try {
        printing::EnviarTextoImpressora("^XA^XZ", (pasta / "nao" / "existe").string());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        const std::string onde = (pasta / "nao" / "existe").string();
        EXPECT_EQ(std::string(e.what()), "Problemas ao abrir a porta " + onde +
                                             " da impressora ! (" + onde +
                                             ": Arquivo ou diretório inexistente)");
    }
    // Printer and serial ports count from 1 and the devices from 0: LPT2 is lp1 and COM3 is ttyS2.
    // PRN is another name for the first printer port.
    EXPECT_EQ(printing::ResolvePorta("LPT2").caminho, "/dev/usb/lp1");
    EXPECT_EQ(printing::ResolvePorta("PRN").caminho, "/dev/usb/lp0");
    EXPECT_EQ(printing::ResolvePorta("COM3").caminho, "/dev/ttyS2");
    EXPECT_EQ(printing::ResolvePorta("\\\\servidor\\zebra").tipo,
              printing::DestinoPorta::Tipo::Arquivo);
    ::setenv("CONTROLPOINT_PORT_TSPRN", (pasta / "t.prn").c_str(), 1);
    EXPECT_EQ(printing::ResolvePorta("TSPRN").caminho, (pasta / "t.prn").string());
    ::unsetenv("CONTROLPOINT_PORT_TSPRN");
    // With the variable gone, TSPRN is again a printer of the system; the lookup is done anew at
    // this call and not remembered.
    EXPECT_EQ(printing::ResolvePorta("TSPRN").tipo,
              printing::DestinoPorta::Tipo::ImpressoraSistema);

    // The port settings file: the tag, a blank, the name, no line end.
    const auto ini = pasta / "PORT.INI";
    printing::GravarPortaIni("LPT1", ini);
    std::ifstream in(ini, std::ios::binary);
    std::string conteudo((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(conteudo, "[PORTA] LPT1");
    EXPECT_EQ(printing::LerPortaIni(ini), "LPT1");
    // "[PORTA]" has 7 characters, so the name is read from the 8th to the end of that line, and
    // the second line is ignored. A blank before the name, as GravarPortaIni writes it, is
    // dropped.
    std::ofstream(ini, std::ios::binary) << "[PORTA]COM2\r\n[OUTRA] X";
    EXPECT_EQ(printing::LerPortaIni(ini), "COM2") << "the name starts at the 8th character";
    // Shorter than the tag: the file exists but names no port, which gives an empty text. A
    // missing file gives nullopt instead, so callers can tell the two apart.
    std::ofstream(ini, std::ios::binary) << "[PORT";
    EXPECT_EQ(printing::LerPortaIni(ini), "");
    EXPECT_EQ(printing::LerPortaIni(pasta / "nenhum.ini"), std::nullopt);
    std::filesystem::remove_all(pasta);
}

TEST(CanalImpressao, AFilePortHoldsTheLastLabelAloneWhateverCameBefore) {
    const auto pasta =
        std::filesystem::temp_directory_path() / ("cp-ultima-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    const auto arquivo = (pasta / "etiqueta.prn").string();
    auto conteudo = [&] {
        std::ifstream in(arquivo, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // A template label, then a shorter fixed-width one, then a longer one again.
    printing::EnviarTextoImpressora("^XA^FO10,10^FDSEQ 00001 LOTE 101 BRINCO 105520001974^FS^XZ",
                                    arquivo);
    {
        printing::CanalLinhas canal;
        canal.Open(arquivo);
        canal.WriteLine("SEQ: 2");
        canal.Close();
    }
    EXPECT_EQ(conteudo(), "SEQ: 2\r\n") << "nothing of the longer label before it is left";
    printing::EnviarTextoImpressora("^XA^FDSEQ 00003^FS^XZ", arquivo);
    EXPECT_EQ(conteudo(), "^XA^FDSEQ 00003^FS^XZ\r\n");
    {
        // Nothing is written between Open and Close, so it is the opening that empties the file.
        printing::CanalLinhas canal;
        canal.Open(arquivo);
        canal.Close();
    }
    EXPECT_EQ(conteudo(), "") << "a channel opened and closed empties the file";
    std::filesystem::remove_all(pasta);
}

TEST(PortaImpressao, TheDialogRefusesAnEmptyPortAndKeepsTheFile) {
    const auto antes = std::filesystem::current_path();
    const auto pasta =
        std::filesystem::temp_directory_path() / ("cp-portaini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    std::filesystem::current_path(pasta);  // PORT.INI belongs to the current directory
    printing::GravarPortaIni("COM2");
    testdb::ScriptedDialogs dialogos;
    dialogos.modalAnswers.push_back([](ui::ScreenModel& d, ui::ScreenEvents& e) {
        EXPECT_EQ(d["ComboBox1"].text, "COM2") << "the file's port shown";
        // Inside one answer the dialog is first refused and then accepted; the single warning
        // checked below belongs to the first click.
        d["ComboBox1"].text = "";
        e.click("B_OK");
        EXPECT_FALSE(d.closeRequested) << "an empty port keeps the dialog open";
        d["ComboBox1"].text = "LPT4";
        e.click("B_OK");
    });
    printing::TF_PortaImpressao7 dialogo;
    EXPECT_TRUE(dialogo.Executa(dialogos));
    EXPECT_EQ(dialogos.warnings,
              std::vector<std::string>{"A porta de impressão não foi selecionada!"});
    EXPECT_EQ(printing::LerPortaIni(), "LPT4");
    // The process must leave the folder before it is removed, and later tests expect the old
    // current directory.
    std::filesystem::current_path(antes);
    std::filesystem::remove_all(pasta);
}

// Graphic packages: PORT.INI names the port, the files of the chosen packages go to
// it one by one, each with its status, report line and log row.
class GrfTest : public EtiquetasTest {
  protected:
    // The base SetUp comes first because it provides the folder etiquetas; TearDown goes in the
    // reverse order and leaves the folder before the base cleans up.
    void SetUp() override {
        EtiquetasTest::SetUp();
        antes = std::filesystem::current_path();
        std::filesystem::current_path(etiquetas);  // PORT.INI of this test
    }
    void TearDown() override {
        std::filesystem::current_path(antes);
        EtiquetasTest::TearDown();
    }
    // Opens the package dialog of the demo layout, ticks every package and sends;
    // `noEnvio` answers the sender dialog.
    void envia(const std::function<void(ui::ScreenModel&, ui::ScreenEvents&)>& noEnvio) {
        dialogs.modalAnswers.push_back([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
            EXPECT_EQ(d["gridPacotes"].rows.at(0).at(0), "X")
                << "the layout's package comes ticked";
            EXPECT_EQ(d["gridPacotes"].rows.at(1).at(0), "");
            EXPECT_EQ(d["gridLayouts"].rows.size(), 1u);
            e.click("b_SelecionarTodos");
            e.click("btnConfirmar");
            e.click("B_Sair");
        });
        if (noEnvio) dialogs.modalAnswers.push_back(noEnvio);
        db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        printing::CarregarGRF(db(), dialogs, 1);
    }
    // One "file@port" text per log row, in the order in which the rows were written.
    std::vector<std::string> arquivosRegistrados() {
        db::Query q(db(),
                    "SELECT nome_arquivo, porta_impressao FROM velta_pcp.arquivos_grf_impressao "
                    "ORDER BY id_arquivos_grf_impressao");
        q.open();
        std::vector<std::string> r;
        for (q.first(); !q.eof(); q.next())
            r.push_back(q.value("nome_arquivo").toText() + "@" +
                        q.value("porta_impressao").toText());
        return r;
    }
    std::filesystem::path antes;
};

TEST_P(GrfTest, TheChosenPackagesFilesReachThePortWithStatusReportAndLog) {
    printing::GravarPortaIni(porta("grf.prn"));
    std::string memo;
    std::vector<std::string> status;
    envia([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
        e.click("btnConfirmar");
        memo = d["Memo1"].text;
        // Column 4 of the file grid holds the status shown for that file.
        for (const auto& linha : d["gridArquivos"].rows) status.push_back(linha.at(4));
    });
    EXPECT_EQ(memo, "SUCESSO: Arquivo LOGO.GRF OK!\nSUCESSO: Arquivo SETA.GRF OK!");
    EXPECT_EQ(status, (std::vector<std::string>{"Enviado com sucesso!", "Enviado com sucesso!"}));
    EXPECT_EQ(dialogs.warnings.back(), "Procedimento de Envio concluído!");
    EXPECT_EQ(arquivosRegistrados(), (std::vector<std::string>{"LOGO.GRF@" + porta("grf.prn"),
                                                               "SETA.GRF@" + porta("grf.prn")}));
    db::Query seta(db(),
                   "SELECT arquivo FROM velta_pcp.arquivos_grf WHERE nome_arquivo = 'SETA.GRF'");
    seta.open();
    // The files go out one by one and a file port keeps the last one alone, so after LOGO.GRF and
    // SETA.GRF the content is that of SETA.GRF.
    EXPECT_EQ(recebido("grf.prn"), seta.value("arquivo").toText())
        << "the file as stored, nothing added";
}

TEST_P(GrfTest, PortsThatCannotTakeTheFilesFailEachFileAndGoOn) {
    // A folder that does not exist makes each opening fail. The second file's status is checked
    // too, to show that the first failure did not stop the run.
    printing::GravarPortaIni(porta("sem/pasta.prn"));
    std::string memo;
    envia([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
        e.click("btnConfirmar");
        memo = d["Memo1"].text;
        EXPECT_EQ(d["gridArquivos"].rows.at(1).at(4), "Falhou");
    });
    EXPECT_EQ(memo,
              "FALHA: Acesso Negado. Arquivo LOGO.GRF\nFALHA: Acesso Negado. Arquivo SETA.GRF");
    EXPECT_EQ(dialogs.warnings.back(),
              "Procedimento de Envio concluído com falhas, verifique e tente novamente!");
    // A log row stands for a file that was sent, so failures leave none.
    EXPECT_TRUE(arquivosRegistrados().empty());

    dialogs.warnings.clear();
    printing::GravarPortaIni("GENERIC");
    envia([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
        e.click("btnConfirmar");
        memo = d["Memo1"].text;
    });
    // The port is tried anew for each file, so two files give two warnings; a check before the
    // loop would give one.
    EXPECT_EQ(
        std::count(dialogs.warnings.begin(), dialogs.warnings.end(), "Porta inválida! (GENERIC)"),
        2)
        << "refused for every file";
    EXPECT_EQ(
        memo,
        "FALHA: Operation aborted. Arquivo LOGO.GRF\nFALHA: Operation aborted. Arquivo SETA.GRF");

    // Without PORT.INI there is no port to send to: the warning takes the place of the sender
    // dialog, so no second answer is queued.
    std::filesystem::remove(printing::ArquivoPortaIni());
    dialogs.warnings.clear();
    envia(nullptr);
    EXPECT_EQ(dialogs.warnings,
              std::vector<std::string>{"A porta de impressão não foi selecionada!"});
}

// A network label printer on loopback that speaks the host status: each "~HS" it reads is
// answered with the next of its answers (nullptr: it stays silent), unless it resets the
// connection as it takes it or never reads at all.
class ImpressoraZpl {
  public:
    enum class Modo { Responde, Reinicia, NaoLe };
    // The thread starts in the body, after the members have their initial values, since atende
    // uses them through this. That is also why the object cannot be copied.
    ImpressoraZpl(Modo modo, std::vector<const char*> respostas) {
        std::tie(ouvinte_, porta_) = testdb::PortaLocal(true);
        linha_ = std::thread([this, modo, r = std::move(respostas)] { atende(modo, r); });
    }
    // The thread is joined before the listening socket is closed, so atende does not work on a
    // closed descriptor.
    ~ImpressoraZpl() {
        termina();
        ::close(ouvinte_);
    }
    ImpressoraZpl(const ImpressoraZpl&) = delete;
    ImpressoraZpl& operator=(const ImpressoraZpl&) = delete;
    std::string endereco() const { return "127.0.0.1:" + std::to_string(porta_); }
    // What it got, once the station is done with it.
    std::string termina() {
        // Call it after the sender has returned: the loop stops at its next check, and bytes not
        // read by then are left out. recebido_ has no lock, so it is read after the join. A second
        // call, as from the destructor, finds nothing to join and does no harm.
        fim_ = true;
        if (linha_.joinable()) linha_.join();
        return recebido_;
    }

  private:
    void atende(Modo modo, const std::vector<const char*>& respostas) {
        // A limit of 20 s ends the thread even if termina is not called; the short polls let it
        // notice fim_ within some 20 ms.
        const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto aberto = [&] { return !fim_ && std::chrono::steady_clock::now() < prazo; };
        int c = -1;
        while (c < 0 && aberto()) {
            pollfd p{ouvinte_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) c = ::accept(ouvinte_, nullptr, nullptr);
        }
        if (c < 0) return;
        if (modo == Modo::Reinicia) {
            // Linger on with 0 seconds makes close send a reset instead of the usual end of
            // connection, which the sender sees as a broken connection.
            const linger rst{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &rst, sizeof rst);
            ::close(c);
            return;
        }
        std::size_t pedidos = 0;
        while (aberto()) {
            pollfd p{c, POLLIN, 0};
            // NaoLe keeps the connection open but leaves the bytes in the socket's buffers, so the
            // sender's writes succeed until those are full.
            if (modo == Modo::NaoLe || ::poll(&p, 1, 20) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            char b[4096];
            const ssize_t n = ::read(c, b, sizeof b);
            if (n <= 0) break;
            recebido_.append(b, static_cast<std::size_t>(n));
            // The search starts over from the beginning at each read, so a "~HS" split between two
            // reads is found. k numbers the requests and pedidos those already dealt with. After
            // the first answer pedidos is 1; when the label and the next "~HS" arrive, k = 0 is
            // skipped and k = 1 gets respostas[1].
            for (std::size_t de = 0, k = 0; (de = recebido_.find("~HS", de)) != std::string::npos;
                 de += 3, ++k) {
                if (k < pedidos) continue;
                ++pedidos;
                // A nullptr or a missing entry leaves the request without an answer, but it has
                // been counted and will not be taken up later.
                if (k < respostas.size() && respostas[k])
                    (void)!::write(c, respostas[k], std::strlen(respostas[k]));
            }
        }
        ::close(c);
    }
    int ouvinte_ = -1;
    int porta_ = 0;
    std::atomic<bool> fim_{false};
    std::string recebido_;
    std::thread linha_;
};

// A host status answer with one flag up (-1: none): 0 paper out, 1 pause and 2 buffer
// full in the first string, 3 head up and 4 ribbon out in the second.
const char* EstadoZpl(int sinal) {
    // One slot for each value of sinal from -1 to 4, shifted by one: -1 uses slot 0 and 4 uses
    // slot 5. The strings are static because callers keep the bare pointers.
    static std::string respostas[6];
    std::string& r = respostas[sinal + 1];
    if (!r.empty()) return r.c_str();  // handed out already: it must stay where it is
    std::string f[5] = {"0", "0", "0", "0", "0"};
    if (sinal >= 0) f[sinal] = "1";
    // The control byte stands in a literal of its own because a hex escape takes in all hex digits
    // that follow: "\x02030" would be read as one number. With sinal 0 the first string begins
    // "030,1,0,1245".
    r = "\x02"
        "030," +
        f[0] + "," + f[1] + ",1245,000," + f[2] + ",0,0,000,0,0,0\x03\r\n" +
        "\x02"
        "001,0," +
        f[3] + "," + f[4] + ",1,2,6,0,00000000,1,000\x03\r\n" +
        "\x02"
        "1234,0\x03\r\n";
    return r.c_str();
}

using Modo = ImpressoraZpl::Modo;

// How a printer may take a new label, and what becomes of the registration.
struct CasoImpressora {
    const char* nome;
    Modo modo;
    std::vector<const char*> respostas;
    bool gravado;          // the registration stays
    const char* causa;     // said with the port: on the technical line, or logged
    bool etiquetaEnviada;  // the printer got the label between two status questions
};
// What goes wrong before the label is sent undoes the registration; what goes wrong after it
// leaves the registration in place and marks the label as not confirmed. EstadoZpl can be called
// while this table is being built because its static array is created on the first call. The
// causes of the two unconfirmed cases end in ")" since they are compared with the end of a
// bracketed remark in the log.
const CasoImpressora kCasosImpressora[] = {
    {"status good", Modo::Responde, {EstadoZpl(-1), EstadoZpl(-1)}, true, nullptr, true},
    {"paper out",
     Modo::Responde,
     {EstadoZpl(0)},
     false,
     "Impressora sem papel: a etiqueta não foi enviada",
     false},
    {"paused", Modo::Responde, {EstadoZpl(1)}, false, "Impressora em pausa", false},
    {"head open", Modo::Responde, {EstadoZpl(3)}, false, "Cabeça da impressora aberta", false},
    {"ribbon out", Modo::Responde, {EstadoZpl(4)}, false, "Impressora sem fita", false},
    {"buffer full", Modo::Responde, {EstadoZpl(2)}, false, "Memória da impressora cheia", false},
    {"silent after the label",
     Modo::Responde,
     {EstadoZpl(-1), nullptr},
     true,
     "sem resposta ao pedido de estado em 5 s)",
     true},
    {"paper out after the label",
     Modo::Responde,
     {EstadoZpl(-1), EstadoZpl(0)},
     true,
     "Impressora sem papel)",
     true},
    {"resets the connection",
     Modo::Reinicia,
     {},
     false,
     "Conexão reiniciada pelo outro lado",
     false},
    {"never reads",
     Modo::NaoLe,
     {},
     false,
     "a impressora não respondeu ao pedido de estado em 5 s",
     false},
};

TEST_P(EtiquetasDoCommitTest, ANewLabelCountsOnlyWhenItsPrinterSaysSo) {
    auto& t = abre();
    t.Parametros.portaImpressoraCouro = porta("couro.prn");
    for (const CasoImpressora& c : kCasosImpressora) {
        SCOPED_TRACE(c.nome);
        // A new printer for each case, with its own port, so that no answer or connection of the
        // case before can reach this one.
        ImpressoraZpl impressora(c.modo, c.respostas);
        t.Parametros.portaImpressora = impressora.endereco();
        const auto inicio = std::chrono::steady_clock::now();
        confirma("1055200018291880");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - inicio)
                            .count();
        // Ends the printer before anything is compared, which makes its received text final.
        const std::string recebido = impressora.termina();
        const std::string tecnica = controle("lblMensagemTecnica").text;
        const std::string faixa = controle("lblStatusEtiqueta").text;
        std::cout << "[ printer  ] " << c.nome << ": confirmation took " << ms << " ms\n";
        EXPECT_EQ(conta("velta_pec.registro_abate", "numero_brinco = '1055200018291880'"),
                  c.gravado ? 1 : 0);
        // A refusal is on the technical line; a label not vouched for is logged (the
        // screen goes on to the next animal).
        const std::string dito = c.gravado ? diario() : tecnica;
        if (c.causa) {
            EXPECT_NE(dito.find(c.causa), std::string::npos) << dito;
            EXPECT_NE(dito.find(impressora.endereco()), std::string::npos)
                << "the port is named: " << dito;
        }
        if (c.etiquetaEnviada) {
            // The whole exchange is one connection: question, label, line end, question. The start
            // and the end are compared separately because the label between them is long.
            EXPECT_EQ(recebido.rfind("~HS^XA", 0), 0u) << recebido;
            EXPECT_NE(recebido.find("BRINCO: 1055200018291880"), std::string::npos) << recebido;
            EXPECT_EQ(recebido.substr(recebido.size() - 5), "\r\n~HS") << recebido;
        } else {
            EXPECT_EQ(recebido.find("^XA"), std::string::npos) << "no label sent: " << recebido;
        }
        if (c.gravado && c.causa) {
            // Stored and counted, the label not vouched for: said, and nothing undone.
            EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
            EXPECT_NE(faixa.find("NÃO CONFIRMADA"), std::string::npos) << faixa;
            // The remark is put together as "(port: cause", and c.causa brings the closing
            // bracket. The log keeps the lines of earlier cases, but each printer's port is part
            // of the text.
            EXPECT_NE(diario().find("[warning] estacao=TEST-STATION lote=1 seq=4 | Etiqueta: " +
                                    impressora.endereco() + " – " + printing::kNaoConfirmada +
                                    " (" + impressora.endereco() + ": " + c.causa),
                      std::string::npos)
                << diario();
        } else if (c.gravado) {
            EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text) << tecnica;
            EXPECT_NE(faixa.find(" – OK"), std::string::npos) << faixa;
        } else {
            EXPECT_EQ(controle("lblMensagem")
                          .text.rfind("Atenção! Falha na Impressão da Etiqueta! Sequência: ", 0),
                      0u)
                << controle("lblMensagem").text;
            EXPECT_NE(faixa.find("FALHOU"), std::string::npos) << faixa;
            EXPECT_NE(diario().find(c.causa), std::string::npos)
                << "the log has the cause: " << diario();
        }
        // A stored animal would stand in the way of the next case, which registers the same tag
        // again and expects sequence 4. The refused cases have already been undone by the screen.
        if (c.gravado)
            db().execute(
                "DELETE FROM velta_pec.registro_abate WHERE numero_brinco = '1055200018291880'");
    }
}

// Every failure of a label write names the port, where it led and the real cause.
TEST(CanalImpressao, EveryFailureSaysThePortAndTheCause) {
    const int fechada = testdb::PortaLocal(false).second;
    const std::string recusada = "127.0.0.1:" + std::to_string(fechada);
    ImpressoraZpl surda(ImpressoraZpl::Modo::NaoLe, {});
    struct Caso {
        const char* nome;
        // Environment variables set for this case alone, as name and value; they are removed again
        // after the attempt.
        std::vector<std::pair<const char*, std::string>> ambiente;
        std::string porta, texto;
        std::string esperado;
    };
    // /dev/full can be opened but refuses writes with "no space left", so it fails while sending,
    // whereas the refused ports fail on opening; the two give different first sentences. The 16
    // MiB text is there to outgrow the socket buffers, without which a printer that does not read
    // would go unnoticed. For the print server the message gives the host without its port.
    const Caso casos[] = {
        {"a full device, asked its status",
         {{"CONTROLPOINT_PORT_TSPRN", "/dev/full"}},
         "TSPRN",
         "^XA^XZ",
         "Problemas ao enviar dados para a impressora ! (TSPRN → /dev/full: Não há espaço "
         "disponível no dispositivo)"},
        {"a full device, not asked",
         {{"CONTROLPOINT_PORT_TSPRN", "/dev/full"}, {"CONTROLPOINT_LABEL_STATUS_TSPRN", "off"}},
         "TSPRN",
         "^XA^XZ",
         "Problemas ao enviar dados para a impressora ! (TSPRN → /dev/full: Não há espaço "
         "disponível no dispositivo)"},
        {"a refused network port",
         {},
         recusada,
         "^XA^XZ",
         "Problemas ao abrir a porta " + recusada + " da impressora ! (" + recusada +
             ": Conexão recusada)"},
        {"a printer that never reads, not asked",
         {{"CONTROLPOINT_LABEL_STATUS", "off"}},
         surda.endereco(),
         std::string(16 << 20, 'Z'),
         "Problemas ao enviar dados para a impressora ! (" + surda.endereco() +
             ": a impressora não recebeu os dados em 5 s)"},
        {"a refused print server",
         {{"CUPS_SERVER", recusada}},
         "TSPRN",
         "^XA^XZ",
         "Problemas ao abrir a impressora do sistema ! (TSPRN → impressora do sistema (servidor "
         "127.0.0.1): Conexão recusada)"},
    };
    for (const Caso& c : casos) {
        for (const auto& [nome, valor] : c.ambiente) ::setenv(nome, valor.c_str(), 1);
        // Needed after each change of the environment, or libcups would stay with the server of an
        // earlier case.
        cupsSetServer(nullptr);
        const auto inicio = std::chrono::steady_clock::now();
        try {
            printing::EnviarTextoImpressora(c.texto, c.porta);
            ADD_FAILURE() << c.nome << ": the label must fail";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.esperado) << c.nome;
        }
        std::cout << "[ printer  ] " << c.nome << ": failed after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - inicio)
                         .count()
                  << " ms\n";
        for (const auto& [nome, valor] : c.ambiente) ::unsetenv(nome);
        cupsSetServer(nullptr);
    }
    EXPECT_EQ(surda.termina(), "") << "it read nothing";
}

INSTANTIATE_TEST_SUITE_P(Engines, GrfTest, testdb::engines(), testdb::engineLabel);

INSTANTIATE_TEST_SUITE_P(Engines, EtiquetasTest, testdb::engines(), testdb::engineLabel);

}  // namespace
