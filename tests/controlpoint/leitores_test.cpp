// The station's readers against real serial lines: a socat pseudo-terminal pair stands
// in for each reader, the station's port named by the pair's device path.

#include "controlpoint/leitores.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <QTest>
#include <algorithm>
#include <iterator>

#include "controlpoint/tela_fixture.h"
#include "devices/configura_porta.h"
#include "devices/porta_serial_qt.h"
#include "devices/rotinas7.h"
#include "platform/db/query.h"
#include "printing/canal_impressao.h"

// posix_spawnp takes the child's environment as an argument, so this process's own is handed on
// and socat starts with the same variables as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace teclas = ui::teclas;

// A pair of connected pseudo-terminals: the station opens `estacao`, the test writes
// into `leitor` as the reader would.
class LinhaSerial {
  public:
    // The folder must exist already, since socat creates the two device links in it. The
    // constructor does not fail when socat cannot start; a test asks pronta() before it relies on
    // the line.
    explicit LinhaSerial(const fs::path& pasta, const std::string& nome)
        : estacao(pasta / (nome + "-estacao")), leitor(pasta / (nome + "-leitor")) {
        // raw and echo=0 make the pair pass bytes through untouched. With normal terminal handling
        // a CR could arrive as a line feed and written bytes could be echoed back, and the packet
        // tests depend on exact bytes.
        std::string a = "pty,raw,echo=0,link=" + estacao.string();
        std::string b = "pty,raw,echo=0,link=" + leitor.string();
        std::string programa = "socat";
        char* argv[] = {programa.data(), a.data(), b.data(), nullptr};
        // posix_spawnp returns an error number, not -1. On failure pid_ goes back to 0, which
        // keeps desliga() from signalling a process that was not started.
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        // The links appear some time after the spawn. The wait polls every 20 ms, 250 times at
        // most, so about 5 s, and QTest::qWait keeps Qt's events running meanwhile.
        for (int i = 0; i < 250 && !(fs::exists(estacao) && fs::exists(leitor)); ++i)
            QTest::qWait(20);
    }
    ~LinhaSerial() { desliga(); }
    // The reader is unplugged: the line goes away.
    void desliga() {
        // Setting fd_ to -1 lets a second call pass over it, which happens when a test unplugs the
        // line itself and the destructor then runs.
        if (fd_ >= 0) ::close(fd_), fd_ = -1;
        if (pid_ > 0) {
            // The guard on pid_ matters because kill() with 0 would signal this whole process
            // group. waitpid then collects the child, so the line is really gone when the call
            // returns and no zombie stays.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    // A positive pid_ tells that the spawn worked, not that socat is serving the line; the link on
    // the station's side is the evidence for that.
    bool pronta() const { return pid_ > 0 && fs::exists(estacao); }
    void envia(const std::string& bytes) {
        // Opened at the first send and kept until desliga(), because closing the last descriptor
        // of a pseudo-terminal is a hang-up for its other side. O_NOCTTY keeps the device from
        // becoming the test's controlling terminal.
        if (fd_ < 0) fd_ = ::open(leitor.c_str(), O_WRONLY | O_NOCTTY);
        // A failed ASSERT here leaves envia() but not the test that called it; the test goes on
        // and usually fails at its next wait.
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    fs::path estacao, leitor;

  private:
    pid_t pid_ = 0;
    int fd_ = -1;
};

// Each test first sets the station's row with estacaoCom() or an UPDATE of its own, then opens the
// screen, because the port settings have to be in the database when FormShow() runs. TMPDIR is
// redirected for the length of a test so that PORT.INI lands in the test's own folder.
class LeitoresTest : public testdb::TelaTest {
  protected:
    void SetUp() override {
        TelaTest::SetUp();
        if (IsSkipped()) return;
        db();  // the plant is made before the temporary folder moves
        // PORT.INI goes to the module's folder in the temporary folder: this test's own.
        tmpAntes = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", etiquetas.c_str(), 1);
    }
    void TearDown() override {
        // The screen is destroyed while TMPDIR still names the test's folder and before the base
        // fixture takes down what the screen was built on.
        tela.reset();
        if (tmpAntes.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", tmpAntes.c_str(), 1);
        TelaTest::TearDown();
    }

    // The test station reads its barcodes (and RFID tags, when `rfid`) on these lines.
    void estacaoCom(const LinhaSerial* codigo, const LinhaSerial* rfid = nullptr) {
        // Reader 1 frames its packets between '@' and '#', reader 2 has neither string. A null
        // pointer turns its reader off ('N' for the first, 0 for the second) and leaves an empty
        // port.
        db::Query q(
            db(),
            "UPDATE velta_pcp.parametro_balanca SET tipo_leitor = :T1, porta_leitor = :P1, "
            "string_inicio_leitor = '@', string_fim_leitor = '#', bits_segundos_leitor = 9600, "
            "ativa_leitor_2 = :A2, tipo_leitor_2 = 'S', porta_leitor_2 = :P2, "
            "string_inicio_leitor_2 = NULL, "
            "string_fim_leitor_2 = NULL, terminal_sem_porta_serial = 0 WHERE estacao = :E");
        q.param("T1").setText(codigo ? "S" : "N");
        q.param("P1").setText(codigo ? codigo->estacao.string() : "");
        q.param("A2").setInteger(rfid ? 1 : 0);
        q.param("P2").setText(rfid ? rfid->estacao.string() : "");
        q.param("E").setText(testdb::kTestStation);
        q.execute();
        // There is no WHERE clause, so the three switches are cleared in each row of the table.
        sql("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0, "
            "informar_veiculo_ponto1 = 0, "
            "obriga_raca_primeiro_ponto = 0");
    }
    // Unlike a test on simulated ports, this one hands the screen devices::FabricaPortasQt, so
    // FormShow() opens the device named in the row. The reference returned dies with `tela`: after
    // a reset or a second call, use the new one.
    controlpoint::TF_PontoControleRastreabilidade1& abreComPortas() {
        // The company is set on the session before the screen is built on the same connection.
        db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        tela =
            std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(controlpoint::Servicos{
                db(), dialogs, relogio, testdb::kTestStation, devices::FabricaPortasQt()});
        tela->FormShow();
        return *tela;
    }
    // `onde` is pasted into the statement as it stands, so it must be a complete condition; "1 =
    // 1" counts the whole table.
    std::int64_t registros(const std::string& onde) {
        db::Query q(db(), "SELECT count(*) AS n FROM velta_pec.registro_abate WHERE " + onde);
        q.open();
        return q.value("n").toInt();
    }

    std::string tmpAntes;
};

TEST_P(LeitoresTest, ABarcodePacketIsReadAndTheConfirmCodeRegistersTheAnimal) {
    // A device path as long as the stable names Linux gives serial adapters.
    const fs::path porId = etiquetas / "serial" / "by-id" /
                           "usb-Fabricante_Leitor_Codigo_Barras_0123456789ABCDEF-if00";
    fs::create_directories(porId);
    LinhaSerial linha(porId, "port0");
    // Checks the test's own premise: with a shorter temporary path the case would pass without
    // trying a long port name.
    ASSERT_GT(linha.estacao.string().size(), 100u) << "longer than the old 60-character columns";
    ASSERT_TRUE(linha.pronta()) << "socat makes the reader's line";
    estacaoCom(&linha);
    auto& t = abreComPortas();
    ASSERT_TRUE(t.leitores.ComPort->connected())
        << (dialogs.warnings.empty() ? "" : dialogs.warnings.front());
    EXPECT_TRUE(controle("ComLed1").enabled) << "the lamp is lit while the port is open";
    escolheLote(0);

    // The bytes before '@' belong to no packet. Of "noise@1055200018291880#" the screen gets the
    // 16 digits between the two marks.
    linha.envia("noise@1055200018291880#");
    // The wait has to run the event loop, since the port's data arrives through Qt; a plain sleep
    // would leave the bytes unread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.operacaoTela.leuBrinco; }, 5000))
        << controle("lblMensagem").text;
    EXPECT_EQ(t.RegistroAbate.numeroBrinco.toText(), "1055200018291880");
    EXPECT_EQ(t.operacaoTela.brincoManual, 0) << "read by a reader";
    // The confirm code comes down the same line as a tag and is framed the same way. Its effect is
    // checked in the database, not on the screen.
    linha.envia("@900000#");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return registros("numero_brinco = '1055200018291880'") == 1; }, 5000))
        << controle("lblMensagem").text;

    // Odd input on the line: nothing registered, nothing broken.
    const auto antes = registros("1 = 1");
    // The length is given because the text holds bytes outside ASCII: '@', four odd bytes and '#'
    // make 6.
    linha.envia(std::string("@\x01\xff\xfe\x80#", 6));
    linha.envia("@" + std::string(10000, '7') + "#");
    // No '#' follows, so "12345" stays an unfinished packet.
    linha.envia("sem fim de pacote @12345");
    // Nothing is expected to happen, so there is no condition to wait for; a fixed 300 ms gives a
    // wrong registration time to show up before the rows are counted again.
    QTest::qWait(300);
    EXPECT_EQ(registros("1 = 1"), antes);

    // Unplugged: the lamp goes out on the next tick; closing the screen still writes PORT.INI.
    linha.desliga();
    // The lamp is brought up to date by tick(), so the condition calls it at each poll instead of
    // waiting for a timer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            t.tick();
            return !controle("ComLed1").enabled;
        },
        3000))
        << "an unplugged reader puts its lamp out";
    t.FormClose();
    EXPECT_FALSE(t.leitores.ComPort->connected());
}

TEST_P(LeitoresTest, AMissingOrBusyPortWarnsWithItsNameAndStaysClosed) {
    LinhaSerial linha(etiquetas, "ocupada");
    ASSERT_TRUE(linha.pronta());
    // QSerialPort opens with exclusive access, which is what makes the station's own attempt on
    // the same device fail.
    QSerialPort outro(QString::fromStdString(linha.estacao.string()));
    ASSERT_TRUE(outro.open(QIODevice::ReadWrite)) << "another program holds the port";
    estacaoCom(&linha);
    auto& t = abreComPortas();
    EXPECT_FALSE(t.leitores.ComPort->connected());
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0], "Porta de Comunicação parametrizada \"" +
                                       linha.estacao.string() +
                                       "\" não existe ou está indisponível.");
    EXPECT_EQ(dialogs.warningCaptions[0], ".:: Advertência ::.");
    EXPECT_FALSE(controle("ComLed1").enabled);
    outro.close();

    // The first screen goes before the second is opened, and its warning is cleared, so that the
    // count of one below belongs to the second opening. From here on `t` must not be used.
    tela.reset();
    dialogs.warnings.clear();
    const fs::path ausente = etiquetas / "nao-ha-leitor";
    // Just the port changes; the framing and speed written by estacaoCom() stay in the row.
    db::Query q(db(),
                "UPDATE velta_pcp.parametro_balanca SET porta_leitor = :P WHERE estacao = :E");
    q.param("P").setText(ausente.string());
    q.param("E").setText(testdb::kTestStation);
    q.execute();
    auto& t2 = abreComPortas();
    EXPECT_FALSE(t2.leitores.ComPort->connected());
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_NE(dialogs.warnings[0].find(ausente.string()), std::string::npos);
}

// A reader missing when the screen opens is logged and shown on the status strip, not only
// in the box; plugged in, Ctrl+L opens it, and it frames its packets with the station's
// stop string as if it had been there from the start.
TEST_P(LeitoresTest, AReaderMissingAtTheStartIsToldAndCtrlLOpensItWithItsStopString) {
    const fs::path pasta = etiquetas / "tarde";
    fs::create_directories(pasta);
    // The name must match what LinhaSerial builds later: "codbar" plus "-estacao". Until then
    // nothing exists at this path.
    const std::string porta = (pasta / "codbar-estacao").string();
    db::Query q(db(),
                "UPDATE velta_pcp.parametro_balanca SET tipo_leitor = 'S', porta_leitor = :P, "
                "string_inicio_leitor = NULL, string_fim_leitor = :FIM, bits_segundos_leitor = "
                "9600, ativa_leitor_2 = 0, terminal_sem_porta_serial = 0 WHERE estacao = :E");
    q.param("P").setText(porta);
    // The CR is bound as a parameter, so the column holds the control character itself. There is
    // no start string: a packet begins with the first byte after the previous one.
    q.param("FIM").setText("\r");
    q.param("E").setText(testdb::kTestStation);
    q.execute();
    sql("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0, "
        "informar_veiculo_ponto1 = 0, obriga_raca_primeiro_ponto = 0");
    auto& t = abreComPortas();
    EXPECT_FALSE(t.leitores.ComPort->connected());
    EXPECT_EQ(dialogs.warnings.size(), 1u) << "the box, as before";
    // The status strip is filled by tick(), so it is read after one.
    t.tick();
    EXPECT_EQ(controle("lblStatusLeitores").text, "Leitor: AUSENTE – Ctrl+L");
    EXPECT_EQ(controle("lblStatusLeitores").color, ui::cores::Vermelho);
    EXPECT_NE(diario().find("[error] estacao=TEST-STATION lote=- seq=- | Leitor de código de "
                            "barras: a porta " +
                            porta + " não abriu (" + porta +
                            ": Arquivo ou diretório inexistente); Ctrl+L a abre de novo"),
              std::string::npos)
        << diario();

    LinhaSerial linha(pasta, "codbar");
    ASSERT_TRUE(linha.pronta());
    std::string paridade, fluxo;
    // The answer is queued before the click because the dialog is modal: the click does not return
    // until the dialog closes, and this function plays the operator meanwhile. The two captions
    // are copied out since the dialog's model belongs to that call.
    dialogs.modalAnswers.push_back([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
        paridade = d["cbParidade"].text;
        fluxo = d["cbFluxo"].text;
        testdb::pressKey(e, d, teclas::Enter);
    });
    t.click("SpeedButton1");
    ASSERT_TRUE(t.leitores.ComPort->connected()) << t.leitores.FalhaLeitor();
    EXPECT_EQ(paridade, "Nenhuma");
    EXPECT_EQ(fluxo, "Nenhum");
    // Read back through TMPDIR, which SetUp() pointed at the test's folder, so this is the file
    // the dialog's acceptance wrote.
    const auto salvo = devices::LeConfiguracaoPorta("ComPort");
    ASSERT_TRUE(salvo);
    EXPECT_EQ(salvo->Parity, "None") << "PORT.INI keeps the values it always kept";
    EXPECT_EQ(salvo->FlowControl, "None");
    t.tick();
    EXPECT_EQ(controle("lblStatusLeitores").text, "Leitor: ligado");
    EXPECT_NE(diario().find("| Leitor de código de barras aberto na porta " + porta),
              std::string::npos)
        << diario();

    // Packets end at their CR: a fragment the line left without one is no reading.
    escolheLote(0);
    // The 400 ms pause ends the fragment. Had it been kept, the next packet would read
    // "105520001055200018291880"; the plain 16 digits at the end show that it was dropped.
    linha.envia("10552000");
    QTest::qWait(400);
    EXPECT_FALSE(t.operacaoTela.leuBrinco) << t.RegistroAbate.numeroBrinco.toText();
    linha.envia("1055200018291880\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.operacaoTela.leuBrinco; }, 5000));
    EXPECT_EQ(t.RegistroAbate.numeroBrinco.toText(), "1055200018291880");
}

TEST_P(LeitoresTest, RfidTagsAreCheckedOncePerLot) {
    LinhaSerial codigo(etiquetas, "codbar");
    LinhaSerial rfid(etiquetas, "rfid");
    ASSERT_TRUE(codigo.pronta() && rfid.pronta());
    estacaoCom(&codigo, &rfid);
    auto& t = abreComPortas();
    ASSERT_TRUE(t.leitores.ComPortRFID->connected());
    escolheLote(0);
    tecla(teclas::F2);
    // The tag number is handed straight to the screen, leaving the barcode line out; just the RFID
    // packet travels over a pseudo-terminal here.
    t.ProcessaLeitura("1055200018291880");

    // A 40-character packet carries its tag at characters 8 to 22; a line end ends it.
    rfid.envia("0000000ABC123456789012300000000000000000\r\n");
    // Seven characters are skipped and fifteen taken: "0000000", then "ABC123456789012". The '3'
    // that follows is already outside the tag.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controle("edtIdentificadorRFID").text == "ABC123456789012"; }, 5000))
        << controle("edtIdentificadorRFID").text;
    sql("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0");
    tecla(teclas::F12);
    ASSERT_EQ(registros("tag_rfid = 'ABC123456789012'"), 1) << controle("lblMensagem").text;

    // The same tag again in the lot: refused, the message and the field clear 2 s later.
    tecla(teclas::F2);
    // A different animal this time, so that the repeated RFID tag is the one thing that can be
    // refused.
    t.ProcessaLeitura("1055200014829131");
    t.LerTagRFID("0000000ABC123456789012300000000000000000");
    EXPECT_EQ(controle("lblMensagem").text, "O Identificador RFID já foi lido neste lote!");
    EXPECT_TRUE(t.operacaoTela.erroLeituraRFID);
    EXPECT_EQ(controle("edtIdentificadorRFID").color, ui::cores::Vermelho);
    EXPECT_FALSE(controle("btnConfirma").enabled);
    // The clock is the test's own, so the limit is tried exactly: at 1999 ms the error still
    // stands, one more millisecond makes 2000 and the tick clears it.
    relogio.advance(1999);
    t.tick();
    EXPECT_TRUE(t.operacaoTela.erroLeituraRFID);
    relogio.advance(1);
    t.tick();
    EXPECT_FALSE(t.operacaoTela.erroLeituraRFID);
    EXPECT_EQ(controle("edtIdentificadorRFID").text, "");
    EXPECT_TRUE(controle("btnConfirma").enabled);

    // Line noise alone carries no tag: the animal keeps none, and untagged animals pass.
    t.LimpaTagRFID();
    t.LerTagRFID("\r\n");
    EXPECT_TRUE(t.RegistroAbate.tagRFID.isNull());
    // A null tag passes the check, which is what lets an animal without one be registered.
    EXPECT_TRUE(t.ValidaTagRFID());

    // Another lot takes it; a station without the RFID reader does not check it.
    escolheLote(1);
    tecla(teclas::F2);
    t.ProcessaLeitura("1055200014829131");
    // A bare 15-character tag is accepted as well as the 40-character packet. The row stored
    // before is in the first lot, so it does not count against this one.
    t.LerTagRFID("ABC123456789012");
    EXPECT_FALSE(t.operacaoTela.erroLeituraRFID);
    // Switched off in the open screen's copy of the parameters, not in the database. Back in the
    // first lot the same tag would be refused if the check still ran.
    t.leitores.parametroPeriferico.AtivaLeitor2 = 0;
    escolheLote(0);
    t.LerTagRFID("ABC123456789012");
    EXPECT_FALSE(t.operacaoTela.erroLeituraRFID);

    // Put back before the screen closes, since the entries for both ports are looked for in
    // PORT.INI afterwards.
    t.leitores.parametroPeriferico.AtivaLeitor2 = 1;
    t.FormClose();
    const auto salvo = devices::LeConfiguracaoPorta("ComPortRFID");
    ASSERT_TRUE(salvo) << "closing the screen writes PORT.INI";
    EXPECT_EQ(salvo->Port, rfid.estacao.string());
    EXPECT_TRUE(devices::LeConfiguracaoPorta("ComPort"));
}

TEST_P(LeitoresTest, TheKeyboardReaderTypesXThenItsDataThenEnter) {
    auto& t = abre();
    escolheLote(0);
    std::vector<std::string> lidas;
    // The first X, in either case, is the reader's prefix and is dropped: "X123" gives "123" and
    // "xab" gives "AB", in capitals. A later X is data, so "X1X2" gives "1X2".
    for (const char* teclasDigitadas : {"X123\r", "xab\r", "X1X2\r"}) {
        // Each round starts without a focused field, with the form seeing keys first and F2 as the
        // last shortcut, so the outcome does not depend on the round before.
        t.tela.setFocus("");
        t.tela.keyPreview = true;
        t.operacaoTela.atalhoAcionado = teclas::F2;
        for (const char* c = teclasDigitadas; *c; ++c) {
            char32_t k = static_cast<char32_t>(*c);
            t.keyPress("", k);
        }
        lidas.push_back(t.tela["edtBrinco"].text);
    }
    EXPECT_EQ(lidas, (std::vector<std::string>{"123", "AB", "1X2"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, LeitoresTest, testdb::engines(), testdb::engineLabel);

// A printer on a line that takes nothing (out of paper, off line) fails the label after
// a while instead of stalling the station for good.
TEST(Leitores, APrinterThatTakesNothingFailsTheLabel) {
    // The process id in the name keeps test programs running side by side out of each other's
    // folder.
    const fs::path pasta =
        fs::temp_directory_path() / ("cp-impressora-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    {
        // The inner block ends socat before the folder is removed.
        LinhaSerial linha(pasta, "impressora");
        ASSERT_TRUE(linha.pronta());
        // Nobody reads the other end: the line fills up.
        try {
            // 4 << 20 is 4,194,304 characters, far more than the buffers between the two ends
            // hold, so the write is bound to stall and run into the 5 s limit.
            printing::EnviarTextoImpressora(std::string(4 << 20, 'Z'), linha.estacao.string());
            ADD_FAILURE() << "the write must not succeed";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Problemas ao enviar dados para a impressora ! (" +
                                                 linha.estacao.string() +
                                                 ": a impressora não recebeu os dados em 5 s)");
        }
    }
    fs::remove_all(pasta);
}

TEST(Leitores, ParametersMapAsTheStationsRowSays) {
    devices::ConfiguracaoPorta c;
    c.BaudRate = 9600;
    // The zeros stand for empty columns: data bits fall back to 8 and stop bits to "2". The rate
    // stays at the 9600 set above, although 115200 is passed.
    devices::AplicaParametros(c, "COM3", 115200, 0, 0, devices::ParidadeDe("IMPAR"),
                              devices::ControleFluxoDe("nenhum"));
    EXPECT_EQ(c.BaudRate, 9600) << "115200 keeps the current rate";
    EXPECT_EQ(c.DataBits, 8) << "empty data bits keep 8";
    EXPECT_EQ(c.StopBits, "2") << "empty stop bits give two";
    EXPECT_EQ(c.Parity, "Space") << "IMPAR without its accent is no parity name";
    EXPECT_EQ(c.FlowControl, "None");
    // The same structure is reused, so these values also show that a second call replaces what the
    // first one left.
    devices::AplicaParametros(c, "COM3", 19200, 7, 1.5, devices::ParidadeDe("ímpar"),
                              devices::ControleFluxoDe("Hardware"));
    EXPECT_EQ(c.BaudRate, 19200);
    EXPECT_EQ(c.DataBits, 7);
    EXPECT_EQ(c.StopBits, "1.5");
    EXPECT_EQ(c.Parity, "Odd");
    EXPECT_EQ(c.FlowControl, "Hardware");
    EXPECT_EQ(devices::ParidadeDe("nenhum"), devices::TParidadePeriferico::ppNenhum);
    // An empty parity gives the same result as an unknown name: space parity, not none.
    EXPECT_EQ(devices::ParidadeDe(""), devices::TParidadePeriferico::ppEspaco);
    // COM numbers count from 1 and ttyS devices from 0, hence COM1 is ttyS0. A path is passed on
    // unchanged.
    EXPECT_EQ(devices::DispositivoSerial("COM1"), "/dev/ttyS0");
    EXPECT_EQ(devices::DispositivoSerial("/tmp/x"), "/tmp/x");
}

// The port dialog shows its choices in Portuguese; what it stores, and PORT.INI with it,
// are the values they always were.
TEST(Leitores, ThePortDialogSpeaksPortugueseAndPortIniKeepsItsValues) {
    struct Escolha {
        const char* lista;
        const char* chave;  // in PORT.INI
        const char* antes;
        const char* mostrado;
        int item;  // picked by the operator
        const char* depois;
    };
    // `item` counts from 0 in the list as shown. In the first row the dialog opens on "Nenhuma"
    // for "None", the operator picks entry 2, and "Even" has to be stored.
    const Escolha casos[] = {
        {"cbParidade", "Parity", "None", "Nenhuma", 2, "Even"},
        {"cbParidade", "Parity", "Odd", "Ímpar", 4, "Space"},
        {"cbFluxo", "FlowControl", "None", "Nenhum", 1, "Hardware"},
        {"cbFluxo", "FlowControl", "Software", "Software (XON/XOFF)", 0, "None"},
        {"cbParada", "StopBits", "1.5", "1,5", 2, "2"},
    };
    // Gives a reference, so the same function sets a field before the dialog and reads it after. A
    // key other than Parity or FlowControl means StopBits.
    auto campo = [](devices::ConfiguracaoPorta& c, const std::string& chave) -> std::string& {
        return chave == "Parity" ? c.Parity : chave == "FlowControl" ? c.FlowControl : c.StopBits;
    };
    const fs::path pasta =
        fs::temp_directory_path() / ("cp-porta-ini-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    for (const Escolha& c : casos) {
        SCOPED_TRACE(std::string(c.lista) + " " + c.antes);
        devices::ConfiguracaoPorta config;
        campo(config, c.chave) = c.antes;
        testdb::ScriptedDialogs dialogs;
        std::string mostrado;
        std::vector<std::string> textos;
        dialogs.modalAnswers.push_back([&](ui::ScreenModel& d, ui::ScreenEvents& e) {
            mostrado = d[c.lista].text;
            for (const auto& i : d[c.lista].items) textos.push_back(i.text);
            // Setting the index alone tells the dialog nothing; the change event does, and Enter
            // then accepts.
            d[c.lista].itemIndex = c.item;
            e.change(c.lista);
            testdb::pressKey(e, d, teclas::Enter);
        });
        devices::TF_ConfiguraPorta dialogo;
        ASSERT_TRUE(dialogo.Executa(dialogs, config));
        EXPECT_EQ(mostrado, c.mostrado);
        EXPECT_EQ(std::count(textos.begin(), textos.end(), "None"), 0);
        EXPECT_EQ(campo(config, c.chave), c.depois);
        devices::GravaConfiguracaoPorta(config, "ComPort", pasta);
        // Binary mode keeps the line ends as written, because the search below includes the "\r\n"
        // after the value.
        std::ifstream in(pasta / "PORT.INI", std::ios::binary);
        const std::string ini((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(ini.find(std::string(c.chave) + "=" + c.depois + "\r\n"), std::string::npos)
            << ini;
        auto lido = devices::LeConfiguracaoPorta("ComPort", pasta);
        ASSERT_TRUE(lido);
        EXPECT_EQ(campo(*lido, c.chave), c.depois);
    }
    fs::remove_all(pasta);
}

TEST(Leitores, RfidTagsAndPacketsAreCutAsTheReadersSendThem) {
    using T = controlpoint::TF_PontoControleRastreabilidade1;
    // 7 + 15 + 18 characters make a full packet of 40, and the middle 15 are the tag.
    EXPECT_EQ(T::ExtraiTagRFID(std::string(7, '0') + "ABCDEFGHIJKLMNO" + std::string(18, '9')),
              "ABCDEFGHIJKLMNO");
    // Twenty characters are not a full packet, so nothing is skipped and the first 15 are taken. A
    // shorter text is trimmed and kept whole.
    EXPECT_EQ(T::ExtraiTagRFID("12345678901234567890"), "123456789012345");
    EXPECT_EQ(T::ExtraiTagRFID(" 123456789012 "), "123456789012");

    devices::ComDataPacket f;
    std::vector<std::string> pacotes;
    f.OnPacket = [&](const std::string& p) { pacotes.push_back(p); };
    f.StartString = "@";
    f.StopString = "#";
    // "lixo" comes before a start mark and is dropped; "12" waits for the "3#" of the next call
    // and becomes "123". In that call "@#" is empty and gives no packet.
    f.recebe("lixo@12");
    f.recebe("3#@#@45#");
    EXPECT_EQ(pacotes, (std::vector<std::string>{"123", "45"}))
        << "split packets join; empty ones are dropped";
    pacotes.clear();
    f.StartString = "";
    f.StopString = "";
    // With both strings empty, a line end closes a packet, and CR with LF does not produce an
    // extra empty one. "CD" has no end yet and waits for silencio().
    f.recebe("AB\r\nCD");
    EXPECT_EQ(pacotes, std::vector<std::string>{"AB"});
    f.silencio();
    EXPECT_EQ(pacotes, (std::vector<std::string>{"AB", "CD"}))
        << "without a stop string a pause ends the packet";
    pacotes.clear();
    f.StopString = "#";
    // Ten characters over the limit. The "ZZ#" that follows is still the tail of the same packet
    // and goes with it; "12#" is the first one delivered.
    f.recebe(std::string(devices::ComDataPacket::kMaximo + 10, 'Z'));
    f.recebe("ZZ#12#");
    EXPECT_EQ(pacotes, std::vector<std::string>{"12"})
        << "a huge packet is dropped up to its end, the next one read";
    pacotes.clear();
    f.StartString = "\x02";
    f.StopString = "\x03";
    // The literal is split because a hex escape takes every hex digit after it: "\x021111" would
    // be read as one character.
    f.recebe(
        "\x02"
        "1111"
        "\x02"
        "2222"
        "\x03");
    EXPECT_EQ(pacotes, std::vector<std::string>{"2222"})
        << "a packet that lost its end is never joined to the next";
    // The list is not cleared before this, so "2222" is from the step above. silencio() drops
    // "3333", and "4444" has no start mark of its own, so neither arrives.
    f.recebe(
        "\x02"
        "3333");
    f.silencio();
    f.recebe("4444\x03");
    EXPECT_EQ(pacotes, std::vector<std::string>{"2222"})
        << "a pause drops a packet that lost its end";
}

}  // namespace
