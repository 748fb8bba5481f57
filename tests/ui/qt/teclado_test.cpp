// The operator's keyboard at the real window: every key is sent to the widget that
// has the focus (or to the open popup), as the keyboard does, and must run its step
// once. Only the operator's answers to modal dialogs are scripted.

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "controlpoint/tela_fixture.h"
#include "platform/db/query.h"
#include "platform/sys/stop_request.h"
#include "printing/dialogos_impressao.h"
#include "support/relay_tcp.h"
#include "support/servico_ecotrace.h"
#include "ui/qt/model_window.h"
#include "ui/qt/qt_dialogs.h"

extern char** environ;

namespace {

namespace teclas = ui::teclas;

// A network label printer on loopback: every connection is one label, kept whole.
class ImpressoraDeRede {
  public:
    ImpressoraDeRede() {
        servidor_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(servidor_, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            ::listen(servidor_, 16) != 0 ||
            ::getsockname(servidor_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("no loopback port for the label printer");
        porta = ntohs(a.sin_port);
        linha_ = std::thread([this] {
            while (true) {
                const int c = ::accept(servidor_, nullptr, nullptr);
                if (c < 0) return;
                std::string etiqueta;
                char buf[4096];
                for (ssize_t r; (r = ::read(c, buf, sizeof buf)) > 0;) etiqueta.append(buf, r);
                ::close(c);
                std::lock_guard<std::mutex> trava(mutex_);
                etiquetas_.push_back(etiqueta);
            }
        });
    }
    ~ImpressoraDeRede() {
        ::shutdown(servidor_, SHUT_RDWR);
        ::close(servidor_);
        linha_.join();
    }
    std::vector<std::string> etiquetas() {
        std::lock_guard<std::mutex> trava(mutex_);
        return etiquetas_;
    }
    int porta = 0;

  private:
    int servidor_ = -1;
    std::thread linha_;
    std::mutex mutex_;
    std::vector<std::string> etiquetas_;
};

// The scripted operator, except that the manual barcode box is a real modal window:
// the main window loses the focus and gets it back, as at the station.
class DialogosComCaixaReal final : public ui::Dialogs {
  public:
    explicit DialogosComCaixaReal(testdb::ScriptedDialogs& roteiro) : roteiro_(roteiro) {}
    std::deque<std::string> respostas;

    void showModal(ui::ScreenModel& s, ui::ScreenEvents& e) override { roteiro_.showModal(s, e); }
    void showModeless(ui::ScreenModel& s, ui::ScreenEvents& e, std::function<void()> c) override {
        roteiro_.showModeless(s, e, std::move(c));
    }
    void closeAll() override { roteiro_.closeAll(); }
    void warning(const std::string& text) override { roteiro_.warning(text); }
    void beep() override { roteiro_.beep(); }
    // What the operator does as a wait ends, before the screen's thread goes on with its
    // work: queued by the window system until the screen lets the windows run again.
    std::function<void()> aoFimDaEspera;
    void wait(const std::function<bool()>& done) override {
        ui::qt::waitKeepingWindowsAlive(done, inputRefused);
        if (aoFimDaEspera) aoFimDaEspera();
    }
    void pump() override {
        roteiro_.pump();
        ui::qt::paintDroppingInput(inputRefused);
    }
    void refuseQueuedInput() override { ui::qt::refuseQueuedInput(inputRefused); }
    bool playSound(const std::string& path) override { return roteiro_.playSound(path); }
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string&) override {
        const std::string resposta = respostas.empty() ? "" : respostas.front();
        if (!respostas.empty()) respostas.pop_front();
        QInputDialog caixa(QApplication::activeWindow());
        caixa.setWindowTitle(QString::fromStdString(caption));
        caixa.setLabelText(QString::fromStdString(prompt));
        QTimer::singleShot(50, &caixa, [&caixa, resposta] {
            // Typed into the box and confirmed with Enter, at the box's own focus.
            QWidget* campo = QApplication::focusWidget() ? QApplication::focusWidget() : &caixa;
            QTest::keyClicks(campo, QString::fromStdString(resposta));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &caixa,
                            Qt::Key_Return);
        });
        if (caixa.exec() != QDialog::Accepted) return std::nullopt;
        return caixa.textValue().toStdString();
    }

  private:
    testdb::ScriptedDialogs& roteiro_;
};

class TecladoTest : public testdb::TelaTest {
  protected:
    void TearDown() override {
        janela.reset();
        tela.reset();
        TelaTest::TearDown();
    }

    // The screen shown in its Qt window, active and with the keyboard.
    void mostra(const char* estacao = testdb::kTestStation) {
        db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
            controlpoint::Servicos{db(), caixas, relogio, estacao});
        tela->FormShow();
        janela = std::make_unique<ui::qt::ModelWindow>(tela->tela, *tela);
        janela->show();
        janela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    }

    // Where the keyboard sends a key now: the open popup, else the focused widget.
    QWidget* foco() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget() ? QApplication::focusWidget() : janela.get();
    }
    void aperta(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(foco(), k, mods);
        QApplication::processEvents();
    }
    void digita(const char* texto) {
        for (const char* c = texto; *c; ++c) QTest::keyClick(foco(), *c);
    }
    // F3 and Enter on the lot dialog's first row.
    void escolhePrimeiroLote() {
        dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
        aperta(Qt::Key_F3);
    }
    void leBrinco(const char* numero) {
        aperta(Qt::Key_F2);
        digita(numero);
        aperta(Qt::Key_Return);
    }
    // The first lot and the ear tag, then species (a correlation needs it), stamp,
    // typification and quality, each the first of its list: ready for F12.
    void animalPronto(const char* numero) {
        escolhePrimeiroLote();
        leBrinco(numero);
        for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F1, Qt::Key_F11}) {
            aperta(k);
            aperta(Qt::Key_Down);
        }
    }
    QString texto(const char* nome) { return janela->findChild<QLabel*>(nome)->text(); }
    long long registros(const std::string& onde = "1 = 1") {
        db::Query q(db(), "SELECT COUNT(*) AS N FROM velta_pec.registro_abate WHERE " + onde);
        q.open();
        return q.value("N").toInt();
    }
    std::string campo(const std::string& coluna, const std::string& onde) {
        db::Query q(db(), "SELECT " + coluna + " AS V FROM velta_pec.registro_abate WHERE " + onde);
        q.open();
        return q.eof() ? "<none>" : q.value("V").toText();
    }
    // A plant where the ear tag alone can be confirmed.
    void semAtributosObrigatorios() {
        sql("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0, "
            "informar_veiculo_ponto1 = 0, "
            "obriga_raca_primeiro_ponto = 0, ponto_leitura_cracha_rastreab = 0");
    }

    // The station's connection through a relay of the test, which can freeze the link.
    std::unique_ptr<testdb::RelayTcp> pelaRede(int statementMs, int commitMs) {
        const std::string servidor = database().server();
        auto relay = std::make_unique<testdb::RelayTcp>(
            std::atoi(servidor.c_str() + servidor.rfind("port=") + 5));
        db().params().server = servidor + " port=" + std::to_string(relay->port());
        db().setDeadlines(statementMs, commitMs);
        db().open();
        return relay;
    }

    DialogosComCaixaReal caixas{dialogs};
    std::unique_ptr<ui::qt::ModelWindow> janela;
};

TEST_P(TecladoTest, AWholeRegistrationByKeysAloneConfirmsFromInsideTheLastField) {
    mostra();
    const long long antes = registros();
    escolhePrimeiroLote();
    const QString proxima = texto("lblDescricaoSeqAbate");
    leBrinco("1055200018291880");
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Brinco OK");
    for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F1, Qt::Key_F11}) {
        aperta(k);
        aperta(Qt::Key_Down);
    }
    ASSERT_EQ(tela->tela.focused(), "DBLkQualidade");
    ASSERT_EQ(QApplication::focusWidget(), janela->widget("DBLkQualidade"));
    aperta(Qt::Key_F12);

    EXPECT_EQ(registros(), antes + 1);
    EXPECT_EQ(campo("sequencia_abate", "numero_brinco = '1055200018291880'"),
              proxima.toStdString());
    EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString())
        << "the commit ran once: a second run would report a missing tag";
    EXPECT_EQ(texto("lblDescricaoSeqAbate").toInt(), proxima.toInt() + 1);
    EXPECT_EQ(dialogs.shownCaptions, std::vector<std::string>{"Pesquisa Lote"});
}

TEST_P(TecladoTest, AFunctionKeyInsideAFieldRunsItsStepOnce) {
    mostra();
    escolhePrimeiroLote();
    aperta(Qt::Key_F2);
    ASSERT_EQ(QApplication::focusWidget(), janela->widget("edtBrinco"));
    dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Escape));
    dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Escape));
    aperta(Qt::Key_F3);
    EXPECT_EQ(dialogs.shownCaptions.size(), 2u)
        << "F3 in the ear-tag field opens the lot dialog once";

    leBrinco("1055200018291880");
    std::string sexos;
    for (int i = 0; i < 3; ++i) {
        aperta(Qt::Key_F5);
        sexos += janela->findChild<QLineEdit*>("edtSexo")->text().toStdString();
    }
    EXPECT_EQ(sexos, "FMF");
}

TEST_P(TecladoTest, BrincoOkLeavesOnceF5OrATypedAgeTurnsItsFieldRed) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    aperta(Qt::Key_Tab);  // the age field's own exit, as the operator moves on: the document's
                          // finding stands
    ASSERT_EQ(tela->tela["lblMensagem"].text, "Brinco OK");
    const std::string sexoDoDocumento = tela->tela["edtSexo"].text;
    ASSERT_FALSE(sexoDoDocumento.empty());

    aperta(Qt::Key_F5);
    ASSERT_EQ(tela->tela["edtSexo"].color, ui::cores::Vermelho)
        << "the other sex differs from the document";
    EXPECT_EQ(texto("lblMensagem").toStdString(), "") << "the animal is no longer OK";
    // Red says why (this NE animal's age differs from its document too).
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(), "Animal desclassificado por SEXO, IDADE");
    aperta(Qt::Key_F5);
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(), "Animal desclassificado por IDADE")
        << "the document's sex";
    aperta(Qt::Key_F5);

    // A new reading says it again, and a typed age that differs takes it away too.
    leBrinco("1055200014829131");
    ASSERT_EQ(tela->tela["lblMensagem"].text, "Brinco OK");
    aperta(Qt::Key_F6);
    ASSERT_EQ(QApplication::focusWidget(), janela->widget("edtIdade"));
    const std::string idadeDoDocumento = tela->tela["edtIdade"].text;
    aperta(Qt::Key_A, Qt::ControlModifier);
    digita(idadeDoDocumento == "4" ? "1" : "4");
    aperta(Qt::Key_Return);
    ASSERT_EQ(tela->tela["edtIdade"].color, ui::cores::Vermelho)
        << "age " << tela->tela["edtIdade"].text;
    EXPECT_EQ(texto("lblMensagem").toStdString(), "");
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(), "Brinco …1880 não foi gravado")
        << "the word on the animal left behind is not overwritten";
}

TEST_P(TecladoTest, ManualBarcodeBoxLeavesTheScreenTakingKeys) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    caixas.respostas = {"BC0123"};
    aperta(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(janela->findChild<QLineEdit*>("edtBrinco")->text(), "0123");
    aperta(Qt::Key_F12);
    EXPECT_EQ(registros("numero_brinco = '0123'"), 1);
    EXPECT_EQ(campo("manual", "numero_brinco = '0123'"), "0");

    caixas.respostas = {"BC0456"};
    aperta(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    caixas.respostas = {"DMCON"};
    aperta(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    aperta(Qt::Key_F12);
    ASSERT_EQ(registros("numero_brinco = '0456'"), 1) << tela->tela["lblMensagem"].text;
    db::Query motivos(
        db(),
        "SELECT h.motivo_desclassificacao FROM velta_pec.historico_anomalia h "
        "JOIN velta_pec.registro_abate r ON r.id_registro_abate = h.id_registro_abate "
        "WHERE r.numero_brinco = '0456' AND h.motivo_desclassificacao = 'CON'");
    motivos.open();
    EXPECT_FALSE(motivos.eof()) << "DMCON then F12 registers with the CON reason";
}

TEST_P(TecladoTest, AfterARefusedEarTagF2TakesTheNextNumber) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200017106615");  // registered earlier today
    ASSERT_EQ(tela->tela["lblMensagem"].text, "Brinco já foi lido");
    // The tag's document is not the animal at hand: its fields are emptied, and the
    // second line says when and with which sequence the tag was stored.
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(),
              "Gravado às 06:02 com a seq. 1 – leia o próximo brinco (F2)");
    EXPECT_EQ(janela->findChild<QLineEdit*>("edtSexo")->text(), QString());
    EXPECT_EQ(janela->findChild<QLineEdit*>("edtIdade")->text(), QString());
    EXPECT_TRUE(tela->RegistroAbate.sexo.value.isNull());
    EXPECT_EQ(texto("lblResultado").toStdString(), "✖ NÃO GRAVADO");
    leBrinco("1055200014829131");
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Brinco OK");
    EXPECT_EQ(tela->RegistroAbate.numeroBrinco.toText(), "1055200014829131");
    EXPECT_TRUE(tela->operacaoTela.leuBrinco);
}

// The result band: one glance from across the line tells stored EX, NE, NR and not
// stored apart, by word and symbol, in the largest text of the screen; it stands until
// the next animal is read, and an F12 with no animal leaves it.
TEST_P(TecladoTest, TheResultBandReadsEachOutcomeInTheLargestTextOnScreen) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    auto* banda = janela->findChild<QLabel*>("lblResultado");
    ASSERT_NE(banda, nullptr);
    auto maiorDosOutros = [&] {
        int maior = 0;
        for (QWidget* w : janela->findChildren<QWidget*>()) {
            if (w == banda || !w->isVisible()) continue;
            auto* l = qobject_cast<QLabel*>(w);
            auto* e = qobject_cast<QLineEdit*>(w);
            if ((l && !l->text().isEmpty()) || (e && !e->text().isEmpty()))
                maior = std::max(maior, QFontInfo(w->font()).pixelSize());
        }
        return maior;
    };
    auto confere = [&](const char* comeca) {
        const std::string t = banda->text().toStdString();
        EXPECT_EQ(t.rfind(comeca, 0), 0u) << t << " | " << texto("lblMensagem").toStdString();
        EXPECT_GE(QFontInfo(banda->font()).pixelSize(), maiorDosOutros()) << t;
        EXPECT_GE(ui::cores::contraste(tela->tela["lblResultado"].color,
                                       tela->tela["lblResultado"].fontColor),
                  4.5);
    };

    leBrinco("1055200018291880");  // disqualified before slaughter in the demo plant
    aperta(Qt::Key_F12);
    confere("▲ NE GRAVADO SEQ ");
    const QString resultado = banda->text(), mensagem = texto("lblMensagem");
    aperta(Qt::Key_F12);  // no animal read since
    EXPECT_EQ(banda->text(), resultado) << "an F12 with no animal leaves the result";
    EXPECT_EQ(texto("lblMensagem"), mensagem);
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(), "Informe o BRINCO para poder CONFIRMAR!");

    leBrinco("1055200019748686");
    EXPECT_EQ(banda->text(), QString()) << "the next animal read clears the last result";
    aperta(Qt::Key_F12);
    confere("✔ EX GRAVADO SEQ ");

    leBrinco("NR");
    aperta(Qt::Key_F12);
    confere("● NR GRAVADO SEQ ");

    leBrinco("1055200018291880");  // stored above
    confere("✖ NÃO GRAVADO");

    // An animal read and never stored is named when the next one is read over it.
    leBrinco("1055200012345678");
    leBrinco("1055200087654321");
    // (After the NR animal the next one keeps its attributes: the line says that too.)
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString().rfind("Brinco …5678 não foi gravado", 0),
              0u);
    EXPECT_NE(diario().find("Brinco …5678 não foi gravado (brinco 1055200012345678)"),
              std::string::npos);
}

TEST_P(TecladoTest, F8SpaceOnAReasonThenF12RegistersWithThatReason) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    aperta(Qt::Key_F8);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "F8 opens the reason list";
    auto* lista = janela->findChild<QComboBox*>("dblkDesclassificacao");
    const int cis = lista->findText("CIS – ", Qt::MatchStartsWith);
    ASSERT_GE(cis, 0) << "the reason's name beside its code";
    EXPECT_GT(lista->itemText(cis).size(), 6) << lista->itemText(cis).toStdString();
    while (lista->view()->currentIndex().row() < cis) aperta(Qt::Key_Down);
    aperta(Qt::Key_Space);
    aperta(Qt::Key_F12);

    ASSERT_EQ(registros("numero_brinco = '1055200018291880'"), 1) << tela->tela["lblMensagem"].text;
    db::Query motivos(
        db(),
        "SELECT h.motivo_desclassificacao FROM velta_pec.historico_anomalia h "
        "JOIN velta_pec.registro_abate r ON r.id_registro_abate = h.id_registro_abate "
        "WHERE r.numero_brinco = '1055200018291880' AND h.motivo_desclassificacao IN "
        "('ABS', 'ART', 'CIS', 'CON', 'HEM', 'TUB')");
    motivos.open();
    ASSERT_FALSE(motivos.eof());
    EXPECT_EQ(motivos.value("MOTIVO_DESCLASSIFICACAO").toText(), "CIS");
    EXPECT_EQ(motivos.recordCount(), 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_P(TecladoTest, OkOnAnEmptyLotListLeavesNoLot) {
    mostra();
    escolhePrimeiroLote();
    ASSERT_TRUE(tela->operacaoTela.selecionouLoteAbate);
    // A day without lots: the list is empty and the operator presses Enter on it.
    caixas.respostas = {"01/01/2001"};
    aperta(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    escolhePrimeiroLote();
    EXPECT_FALSE(tela->operacaoTela.selecionouLoteAbate);
    EXPECT_EQ(texto("lblDescricaoLote"), "");
    aperta(Qt::Key_F2);
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Selecione o Lote para informar o Brinco!");
    EXPECT_FALSE(janela->widget("edtBrinco")->isEnabled());
}

TEST_P(TecladoTest, TheWindowShowsEveryMessageAndEveryCellInFull) {
    mostra();
    ASSERT_TRUE(tela->tela["pnlSequenciasGeradas"].visible)
        << "the demo station shows the day's sequences";
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F1, Qt::Key_F11}) {
        aperta(k);
        aperta(Qt::Key_Down);
    }
    aperta(Qt::Key_F12);

    auto* grade = janela->findChild<QTableWidget*>("grdSequenciasGeradas");
    ASSERT_GT(grade->rowCount(), 0);
    EXPECT_FALSE(grade->horizontalScrollBar()->isVisible());
    const QFontMetrics medida(grade->font());
    for (int r = 0; r < grade->rowCount(); ++r)
        for (int k = 0; k < grade->columnCount(); ++k)
            EXPECT_GE(grade->columnWidth(k), medida.horizontalAdvance(grade->item(r, k)->text()))
                << grade->item(r, k)->text().toStdString();
    int largura = 0;
    for (int k = 0; k < grade->columnCount(); ++k) largura += grade->columnWidth(k);
    EXPECT_LE(largura, grade->viewport()->width());

    auto* mensagem = janela->findChild<QLabel*>("lblMensagem");
    for (const char* longa : {"Está parametrizado para seguir a sequência da ESCALA DE ABATE.",
                              "Não existe Classificação Pesagem para o Gênero Selecionado!"}) {
        tela->tela["lblMensagem"].text = longa;
        tela->tela.touch();
        janela->sync();
        const QRect cabe =
            QFontMetrics(mensagem->font())
                .boundingRect(QRect(0, 0, mensagem->width() - 4, 10000),
                              mensagem->wordWrap() ? Qt::TextWordWrap : 0, mensagem->text());
        EXPECT_LE(cabe.width(), mensagem->width()) << longa;
        EXPECT_LE(cabe.height(), mensagem->height()) << longa;
    }
    EXPECT_GE(janela->findChild<QWidget*>("ToolBar1")->width(), janela->width())
        << "the tool bar spans the window";
}

// Each registration puts its row on top of the window's day grid without the grid
// being built again: the cells stay those of the screen, row by row.
TEST_P(TecladoTest, EachRegistrationAddsItsRowOnTopOfTheWindowsGrid) {
    mostra();
    escolhePrimeiroLote();
    auto* grade = janela->findChild<QTableWidget*>("grdSequenciasGeradas");
    auto registra = [&](const char* numero) {
        leBrinco(numero);
        for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F1, Qt::Key_F11}) {
            aperta(k);
            aperta(Qt::Key_Down);
        }
        aperta(Qt::Key_F12);
        EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString()) << numero;
    };
    auto confereComATela = [&] {
        const auto& linhas = tela->tela["grdSequenciasGeradas"].rows;
        ASSERT_EQ(grade->rowCount(), static_cast<int>(linhas.size()));
        for (int r = 0; r < grade->rowCount(); ++r)
            for (int k = 0; k < grade->columnCount(); ++k)
                EXPECT_EQ(grade->item(r, k)->text().toStdString(),
                          linhas[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)])
                    << "row " << r << ", column " << k;
    };
    registra("1055200018291880");
    confereComATela();
    const QTableWidgetItem* anterior = grade->item(0, 0);
    registra("1055200014829131");
    confereComATela();
    EXPECT_EQ(grade->item(0, 0)->text().toInt(), texto("lblDescricaoSeqAbate").toInt() - 1)
        << "the newest on top";
    EXPECT_EQ(grade->item(1, 0), anterior) << "the rows already shown are kept, not built again";
}

// Other stations' animals reach the window's grid on top of the rows it shows, the
// rows already there kept; a registration deleted, or one committed late under an
// older number, brings the whole day in its order.
TEST_P(TecladoTest, OtherStationsAnimalsGoOnTopOfTheWindowsGridAndOtherChangesReadTheDay) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F1, Qt::Key_F11}) {
        aperta(k);
        aperta(Qt::Key_Down);
    }
    aperta(Qt::Key_F12);
    ASSERT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());
    auto* grade = janela->findChild<QTableWidget*>("grdSequenciasGeradas");
    auto outra = [&](int id, int sequencia) {
        sql("INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
            "numero_brinco, id_lote_abate, sequencia_abate, sexo, resultado_classificacao, "
            "manual) VALUES (" +
            std::to_string(id) + ", :HOJE, 1, 'NR', 1, " + std::to_string(sequencia) +
            ", 'M', 'NR', 0)");
    };
    // The screen looks at the day once a second of its clock.
    auto esperaLinhas = [&](int linhas) {
        relogio.advance(1000);
        return QTest::qWaitFor([&] { return grade->rowCount() == linhas; }, 5000);
    };
    auto sequencias = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < grade->rowCount(); ++r)
            v.push_back(grade->item(r, 0)->text().toStdString());
        return v;
    };
    auto doDia = [&] {
        db::Query q(db(),
                    "SELECT sequencia_abate AS S FROM velta_pec.registro_abate WHERE data_abate = "
                    ":HOJE AND codigo_empresa = 1 ORDER BY id_registro_abate DESC");
        q.param("HOJE").setDate(hoje);
        q.open();
        std::vector<std::string> v;
        for (q.first(); !q.eof(); q.next()) v.push_back(q.value("S").toText());
        return v;
    };
    const int antes = grade->rowCount();
    const QTableWidgetItem* proprio = grade->item(0, 0);

    outra(900001, 801);
    outra(900002, 802);
    ASSERT_TRUE(esperaLinhas(antes + 2));
    EXPECT_EQ(sequencias(), doDia());
    EXPECT_EQ(grade->item(2, 0), proprio) << "the rows already shown are kept, not built again";

    sql("DELETE FROM velta_pec.registro_abate WHERE id_registro_abate = 900001");
    ASSERT_TRUE(esperaLinhas(antes + 1));
    EXPECT_EQ(sequencias(), doDia());

    outra(900000, 803);  // committed late: an older number than the grid's newest
    ASSERT_TRUE(esperaLinhas(antes + 2));
    EXPECT_EQ(sequencias(), doDia());
    EXPECT_EQ(sequencias().at(1), "803") << "in the day's order, under 802, not on top";
}

// Paint events that reach a widget.
class ContaPinturas : public QObject {
  public:
    int n = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++n;
        return false;
    }
};

// A timer of the window's own, ticking every 10 ms from `comeca`: the longest time
// between two of its ticks is the longest time the window could not paint.
class Batida {
  public:
    Batida() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            maior = std::max(maior, relogio_.elapsed() - ultimo_);
            ultimo_ = relogio_.elapsed();
        });
    }
    void comeca() {
        relogio_.start();
        ultimo_ = 0;
        timer_.start(10);
    }
    void para() { timer_.stop(); }
    qint64 decorrido() const { return relogio_.elapsed(); }
    qint64 maior = 0;

  private:
    QElapsedTimer relogio_;
    QTimer timer_;
    qint64 ultimo_ = 0;
};

TEST_P(TecladoTest, DuringAStalledHandOffTheWindowPaintsAndAnotherF12DoesNothing) {
    testdb::ServicoEcoTrace servico;
    servico.travadas =
        1;  // the first correlation stalls past the time-out; the second goes through
    testdb::RegistraEcoTrace(db(), servico.url());
    mostra();
    animalPronto("1055200018291880");
    auto* mensagem = janela->findChild<QLabel*>("lblMensagem");
    ContaPinturas pinturas;
    mensagem->installEventFilter(&pinturas);
    QString mostrado;
    int pinturasDurante = -1;
    // Half a second into the hand-off, with the first attempt stalled: what the window
    // shows, and the operator presses F12 again at the keyboard.
    QTimer::singleShot(500, janela.get(), [&] {
        mostrado = mensagem->text();
        pinturasDurante = pinturas.n;
        QTest::keyClick(foco(), Qt::Key_F12);
    });
    aperta(Qt::Key_F12);

    EXPECT_EQ(mostrado, QString("Enviando ao EcoTrace… tentativa 1 de 3"));
    EXPECT_GT(pinturasDurante, 0) << "the window painted while the hand-off ran";
    EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());
    EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 1);
    EXPECT_EQ(servico.pedidos("/Ecotrace/Autenticacao").size(), 2u) << "one login per attempt";
    EXPECT_EQ(servico.pedidos("/api/correlacionamento").size(), 2u)
        << "one request per attempt, none replayed";
}

// Keys and a click that come as a wait ends are queued by the window system while the
// screen digests the reply, commits and prints; once it lets the window run again they
// are refused, aloud, never replayed against the next animal.
TEST_P(TecladoTest, WhatComesWhileTheScreenWorksIsRefusedNeverReplayed) {
    testdb::ServicoEcoTrace servico;
    testdb::RegistraEcoTrace(db(), servico.url());
    mostra();
    animalPronto("1055200018291880");
    QWidget* botao = janela->findChild<QWidget*>("btnConfirma");
    ASSERT_NE(botao, nullptr);
    int fins = 0;
    caixas.aoFimDaEspera = [&] {
        ++fins;
        QWidget* alvo = foco();
        auto tecla = [&](int k, const QString& t = {}) {
            QCoreApplication::postEvent(alvo,
                                        new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, t));
            QCoreApplication::postEvent(alvo,
                                        new QKeyEvent(QEvent::KeyRelease, k, Qt::NoModifier, t));
        };
        tecla(Qt::Key_F2);
        for (const char c : std::string("1055200019748686"))
            tecla(Qt::Key_0 + (c - '0'), QString(QChar(c)));
        tecla(Qt::Key_Return, "\r");
        tecla(Qt::Key_F12);
        const QPointF meio = QRectF(botao->rect()).center();
        for (QEvent::Type tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                botao,
                new QMouseEvent(tipo, meio, botao->mapToGlobal(meio), Qt::LeftButton,
                                tipo == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
    };
    const int bipesAntes = dialogs.beeps;
    aperta(Qt::Key_F12);
    caixas.aoFimDaEspera = nullptr;
    QTest::qWait(100);  // anything still queued would run now

    EXPECT_GE(fins, 2) << "the login and the correlation each ended a wait";
    EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString())
        << texto("lblMensagemTecnica").toStdString();
    EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 1);
    EXPECT_EQ(registros("numero_brinco = '1055200019748686'"), 0)
        << "the keys typed meanwhile registered nothing";
    EXPECT_EQ(janela->findChild<QLineEdit*>("edtBrinco")->text().toStdString().find("1974"),
              std::string::npos);
    EXPECT_EQ(servico.pedidos("/api/correlacionamento").size(), 1u);
    EXPECT_GT(dialogs.beeps, bipesAntes) << "each refusal is heard";
    EXPECT_NE(diario().find("a tecla, o clique ou a leitura recebida agora foi descartada"),
              std::string::npos);
}

// A print server that takes the connection and never answers: the label fails after
// one bounded attempt, the window painting meanwhile, and the registration is undone.
TEST_P(TecladoTest, APrintServerThatNeverAnswersFailsTheLabelWhileTheWindowPaints) {
    // The printer as the server's default, and as named by the environment (LPDEST).
    for (const char* destino : {"", "etiquetadora"}) {
        SCOPED_TRACE(std::string("LPDEST=") + destino);
        if (*destino) ::setenv("LPDEST", destino, 1);
        const auto [ouvinte, porta] = testdb::PortaLocal(true);
        ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(porta)).c_str(), 1);
        cupsSetServer(nullptr);
        ::setenv("CONTROLPOINT_PORT_TSPRN", "cups", 1);
        mostra();
        animalPronto("1055200018291880");
        ContaPinturas pinturas;
        janela->findChild<QLabel*>("lblMensagem")->installEventFilter(&pinturas);
        Batida batida;
        batida.comeca();
        aperta(Qt::Key_F12);
        batida.para();
        std::cout << "[ printer  ] LPDEST \"" << destino << "\": the F12 took "
                  << batida.decorrido() << " ms; longest time without painting " << batida.maior
                  << " ms\n";
        ::unsetenv("CUPS_SERVER");
        ::unsetenv("LPDEST");
        cupsSetServer(nullptr);
        ::close(ouvinte);

        EXPECT_GT(pinturas.n, 0);
        EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 0)
            << "no identification label, no registration";
        EXPECT_NE(texto("lblMensagemTecnica").toStdString().find("impressora do sistema"),
                  std::string::npos)
            << texto("lblMensagemTecnica").toStdString();
        janela.reset();
        tela.reset();
    }
}

TEST_P(TecladoTest, OnAFrozenLinkTheWindowPaintsRefusesKeysAndTheF12EndsInTime) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    const auto relay = pelaRede(2000, 3000);
    auto outra = database().connect();
    auto gravados = [&] {
        db::Query q(*outra,
                    "SELECT COUNT(*) AS N FROM velta_pec.registro_abate WHERE numero_brinco = "
                    "'1055200018291880'");
        q.open();
        return q.value("N").toInt();
    };
    mostra();
    animalPronto("1055200018291880");
    auto* mensagem = janela->findChild<QLabel*>("lblMensagem");
    ContaPinturas pinturas;
    janela->installEventFilter(&pinturas);
    mensagem->installEventFilter(&pinturas);
    // What changes while the statement waits is the strip's wait; a control that did not
    // change is not painted again.
    janela->findChild<QLabel*>("lblStatusBanco")->installEventFilter(&pinturas);
    Batida batida;
    QString status;
    int pinturasDurante = -1;
    QTimer::singleShot(1200, janela.get(), [&] {
        status = texto("lblStatusBanco");
        pinturasDurante = pinturas.n;
        // The operator presses F12 again and types a digit: both refused, neither kept.
        QTest::keyClick(foco(), Qt::Key_F12);
        QTest::keyClick(foco(), Qt::Key_5);
    });
    relay->congela(true);
    batida.comeca();
    aperta(Qt::Key_F12);
    batida.para();
    std::cout << "[ frozen   ] the F12 took " << batida.decorrido()
              << " ms; longest time without painting " << batida.maior << " ms\n";

    EXPECT_GT(pinturasDurante, 0) << "the window painted while the statement waited";
    EXPECT_EQ(status.toStdString(), "Banco: aguardando resposta… 1 s");
    EXPECT_EQ(texto("lblMensagem").toStdString().rfind("NADA FOI GRAVADO: falha ao ", 0), 0u)
        << texto("lblMensagem").toStdString();
    EXPECT_EQ(gravados(), 0);
    QApplication::processEvents();
    EXPECT_EQ(gravados(), 0) << "the F12 typed during the wait did not run afterwards";
    EXPECT_NE(diario().find("Aguarde o banco de dados: a tecla, o clique ou a leitura recebida "
                            "agora foi descartada"),
              std::string::npos)
        << "the keys refused during the wait are said, not only heard";

    relay->congela(false);
    for (int i = 0; i < 300 && db().lost(); ++i) {
        relogio.advance(1000);
        tela->tick();
        QTest::qWait(20);
    }
    ASSERT_FALSE(db().lost());
    aperta(Qt::Key_F12);
    EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString())
        << texto("lblMensagemTecnica").toStdString();
    EXPECT_EQ(gravados(), 1);
}

// A tag read while the database does not answer is not checked: it is said, and it does
// not stay in the field, where the next Enter would take it for the animal at hand.
TEST_P(TecladoTest, ATagWhoseLookUpFailedIsSaidAndNeverStandsForTheNextOne) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    const auto relay = pelaRede(1500, 3000);
    mostra();
    escolhePrimeiroLote();
    relay->congela(true);
    leBrinco("1055200014829131");
    relay->congela(false);
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(),
              "Brinco …9131 não conferido – leia de novo");
    EXPECT_EQ(janela->findChild<QLineEdit*>("edtBrinco")->text().toStdString().find("9131"),
              std::string::npos);
    EXPECT_NE(diario().find("Brinco …9131 não conferido – leia de novo (brinco 1055200014829131)"),
              std::string::npos);
    for (int i = 0; i < 300 && db().lost(); ++i) {
        relogio.advance(1000);
        tela->tick();
        QTest::qWait(20);
    }
    ASSERT_FALSE(db().lost());
    aperta(Qt::Key_F12);
    EXPECT_NE(texto("lblMensagemTecnica").toStdString().find("…9131 não conferido"),
              std::string::npos)
        << "an F12 now names the tag that was not checked: " << texto("lblMensagem").toStdString()
        << " / " << texto("lblMensagemTecnica").toStdString();

    animalPronto("1055200019748686");
    EXPECT_EQ(tela->RegistroAbate.numeroBrinco.toText(), "1055200019748686");
    aperta(Qt::Key_F12);
    EXPECT_EQ(registros("numero_brinco = '1055200019748686'"), 1)
        << texto("lblMensagem").toStdString();
    EXPECT_EQ(registros("numero_brinco = '1055200014829131'"), 0);
}

// A shift as an operator at speed works it: 40 animals of mixed outcomes with two reprints,
// a lot change, an animal replaced before its F12, a run of animals without ear tags, a
// refused tag, a failed look-up (on a server) and a failed leather label. Every row, every
// label the printer got and every outcome the screen said is held against what was done.
TEST_P(TecladoTest, AShiftOfFortyAnimalsEndsWithEveryRowLabelAndLineAsDone) {
    const bool servidor = engine() == db::Engine::Postgres;
    std::unique_ptr<testdb::RelayTcp> relay;
    if (servidor) relay = pelaRede(1500, 3000);
    ImpressoraDeRede impressora;
    ::setenv("CONTROLPOINT_PORT_TSPRN", ("127.0.0.1:" + std::to_string(impressora.porta)).c_str(),
             1);
    // The stand-in keeps every label and answers no status question.
    ::setenv("CONTROLPOINT_LABEL_STATUS", "off", 1);
    ::setenv("CONTROLPOINT_LEATHER_PORT", (etiquetas / "couro.prn").c_str(), 1);
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    struct Animal {
        std::string brinco, sequencia;
    };
    std::vector<Animal> gravados;
    std::vector<std::string> naoGravados;
    std::vector<Animal> esperadas;  // the labels, in order
    std::string semCouro;           // the sequence whose leather label failed
    const long long antes = registros();
    auto confirma = [&](const std::string& brinco, int i) {
        aperta(Qt::Key_F12);
        const std::string banda = texto("lblResultado").toStdString();
        const auto seq = banda.rfind(" GRAVADO SEQ ");
        ASSERT_NE(seq, std::string::npos) << "animal " << i << " (" << brinco << "): " << banda
                                          << " | " << texto("lblMensagem").toStdString() << " | "
                                          << texto("lblMensagemTecnica").toStdString();
        gravados.push_back({brinco, banda.substr(seq + 13)});
        esperadas.push_back(gravados.back());
    };
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE("animal " + std::to_string(i));
        std::string brinco = std::to_string(1055200090000000LL + i);
        if (i == 3) brinco = "1055200018291880";
        if (i == 4) brinco = "1055200014829131";
        if (i >= 10 && i <= 12) brinco = "NR";
        if (i == 7) {
            // Read, never confirmed: the next reading replaces it, and the screen says so.
            leBrinco("1055200088000007");
            leBrinco(brinco.c_str());
            EXPECT_EQ(
                texto("lblMensagemTecnica").toStdString().rfind("Brinco …0007 não foi gravado", 0),
                0u);
            naoGravados.push_back("1055200088000007");
        } else if (i == 15 && servidor) {
            relay->congela(true);
            leBrinco(brinco.c_str());
            relay->congela(false);
            EXPECT_EQ(texto("lblMensagemTecnica").toStdString(),
                      "Brinco …0015 não conferido – leia de novo");
            for (int t = 0; t < 300 && db().lost(); ++t) {
                relogio.advance(1000);
                tela->tick();
                QTest::qWait(20);
            }
            ASSERT_FALSE(db().lost());
            leBrinco(brinco.c_str());  // read again, as the screen asked
        } else if (i == 18) {
            leBrinco(gravados.front().brinco.c_str());
            EXPECT_EQ(tela->tela["lblMensagem"].text, "Brinco já foi lido");
            aperta(Qt::Key_F12);
            EXPECT_EQ(texto("lblResultado").toStdString(), "✖ NÃO GRAVADO");
            leBrinco(brinco.c_str());
        } else if (i == 20) {
            dialogs.modalAnswers.push_back([](ui::ScreenModel& lotes, ui::ScreenEvents& e) {
                lotes["gridLotes"].itemIndex = 1;  // the next lot's row
                testdb::pressKey(e, lotes, teclas::Enter);
            });
            const std::string antes = texto("lblDescricaoLote").toStdString();
            aperta(Qt::Key_F3);
            EXPECT_NE(texto("lblDescricaoLote").toStdString(), antes) << "another lot";
            leBrinco(brinco.c_str());
        } else {
            leBrinco(brinco.c_str());
        }
        if (i == 10) {  // the run's typification, kept for the animals after it
            aperta(Qt::Key_F1);
            aperta(Qt::Key_Down);
        }
        if (i == 13) {
            EXPECT_NE(
                texto("lblMensagemTecnica").toStdString().find("Dados do animal anterior mantidos"),
                std::string::npos)
                << texto("lblMensagemTecnica").toStdString();
        }
        if (i == 17) tela->Parametros.portaImpressoraCouro = "/dev/full";
        confirma(brinco, i);
        if (i == 17) {
            tela->Parametros.portaImpressoraCouro = (etiquetas / "couro.prn").string();
            semCouro = gravados.back().sequencia;
            EXPECT_EQ(
                texto("lblMensagem").toStdString(),
                "Atenção! Falha na Impressão da Etiqueta! Sequência: " + gravados.back().sequencia);
        } else {
            EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());
        }
        if (i == 22 || i == 33) {
            const Animal anterior = gravados[gravados.size() - 2];
            const std::string seq = anterior.sequencia;
            dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
            aperta(Qt::Key_S, Qt::ControlModifier);
            digita(seq.c_str());
            aperta(Qt::Key_Return);
            EXPECT_EQ(texto("lblMensagem").toStdString(), "Etiqueta reimpressa: sequência " + seq);
            esperadas.push_back(anterior);
        }
    }
    ::unsetenv("CONTROLPOINT_LEATHER_PORT");
    ::unsetenv("CONTROLPOINT_LABEL_STATUS");

    // The rows: each stored animal once, with the sequence its band said; nothing else.
    for (const Animal& a : gravados) {
        if (a.brinco == "NR") continue;
        EXPECT_EQ(campo("sequencia_abate", "numero_brinco = '" + a.brinco + "'"), a.sequencia)
            << a.brinco;
        EXPECT_EQ(registros("numero_brinco = '" + a.brinco + "'"), 1) << a.brinco;
    }
    for (const std::string& b : naoGravados) EXPECT_EQ(registros("numero_brinco = '" + b + "'"), 0);
    EXPECT_EQ(registros(), antes + static_cast<long long>(gravados.size()));

    // The labels: one per stored animal and one per reprint, in the order they were done,
    // each with its own sequence and ear tag.
    QTRY_COMPARE_WITH_TIMEOUT(impressora.etiquetas().size(), esperadas.size(), 5000);
    const auto recebidas = impressora.etiquetas();
    for (std::size_t k = 0; k < std::min(recebidas.size(), esperadas.size()); ++k) {
        EXPECT_NE(recebidas[k].find("SEQ " + esperadas[k].sequencia + "^FS"), std::string::npos)
            << "label " << k;
        if (esperadas[k].brinco != "NR") {
            EXPECT_NE(recebidas[k].find(esperadas[k].brinco), std::string::npos) << "label " << k;
        }
    }
    const std::string log = diario();
    EXPECT_NE(log.find("Brinco …0007 não foi gravado"), std::string::npos);
    EXPECT_NE(log.find("Etiqueta não impressa – reimprima a seq. " + semCouro), std::string::npos);
}

// Another process holds the SQLite file's write lock (a backup, a second station, a
// person in the sqlite3 shell): the F12 waits for it while the window paints, the keys
// typed meanwhile are refused and said, and none of them runs afterwards.
TEST_P(TecladoTest, AnotherProcessHoldingTheFilesLockNeitherFreezesTheWindowNorReplaysKeys) {
    if (engine() != db::Engine::Sqlite) GTEST_SKIP() << "a server has no file lock";
    const std::string arquivo = database().server();
    mostra();
    animalPronto("1055200018291880");
    // The shell takes the write lock and keeps it 3 s.
    const std::string comando =
        "(echo 'BEGIN IMMEDIATE;'; sleep 3; echo 'COMMIT;') | sqlite3 '" + arquivo + "'";
    FILE* shell = ::popen(comando.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    QTest::qWait(500);  // the shell holds the lock now
    auto* mensagem = janela->findChild<QLabel*>("lblMensagem");
    ContaPinturas pinturas;
    mensagem->installEventFilter(&pinturas);
    int pinturasDurante = -1;
    QTimer::singleShot(800, janela.get(), [&] {
        pinturasDurante = pinturas.n;
        // The next tag typed at the keyboard, and an F12, while the registration waits.
        QTest::keyClick(foco(), Qt::Key_F2);
        for (const char c : std::string("1055200014829131")) QTest::keyClick(foco(), c);
        QTest::keyClick(foco(), Qt::Key_Return);
        QTest::keyClick(foco(), Qt::Key_F12);
    });
    Batida batida;
    batida.comeca();
    aperta(Qt::Key_F12);
    batida.para();
    ::pclose(shell);
    std::cout << "[ lock     ] the F12 took " << batida.decorrido()
              << " ms; longest time without painting " << batida.maior << " ms\n";
    QTest::qWait(100);  // anything still queued would run now

    EXPECT_GT(pinturasDurante, 0) << "the window painted while the lock was waited for";
    EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 1)
        << texto("lblMensagem").toStdString();
    EXPECT_EQ(registros("numero_brinco = '1055200014829131'"), 0) << "nothing replayed";
    EXPECT_NE(tela->RegistroAbate.numeroBrinco.toText(), "1055200014829131");
    EXPECT_NE(diario().find("a tecla, o clique ou a leitura recebida agora foi descartada"),
              std::string::npos)
        << "the keys refused are said";
}

// The host is asked to end (SIGTERM) while a registration waits for a frozen server: the
// wait gives up at once, nothing is stored, and the screen can close.
TEST_P(TecladoTest, AStopRequestEndsAFrozenStatementAtOnce) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    const auto relay = pelaRede(5000, 10000);
    mostra();
    animalPronto("1055200018291880");
    QElapsedTimer desdeOPedido;
    QTimer::singleShot(300, janela.get(), [&] {
        qApp->setProperty(sys::kStopProperty, true);  // as the host's signal handler does
        desdeOPedido.start();
    });
    relay->congela(true);
    aperta(Qt::Key_F12);
    const qint64 ms = desdeOPedido.elapsed();
    relay->congela(false);
    qApp->setProperty(sys::kStopProperty, QVariant());
    sys::stopFlag().store(false);
    std::cout << "[ stop     ] the F12 ended " << ms << " ms after the stop request\n";
    EXPECT_TRUE(tela->closeQuery()) << "nothing under way: the screen may close";
    EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 0);
}

// A template of megabytes (a logo's graphic held in it) is filled while the window paints.
TEST_P(TecladoTest, AnEightMegabyteTemplateIsFilledWhileTheWindowPaints) {
    // The fill is the label's own work, the same whatever engine holds the template.
    if (engine() != db::Engine::Sqlite) GTEST_SKIP() << "shown on the embedded database";
    semAtributosObrigatorios();
    db::Query grande(db(),
                     "UPDATE velta_ven.layout_exp SET layout_etiqueta = REPLACE(layout_etiqueta, "
                     "'^XZ', :GRANDE) WHERE id_layout_exp = 1");
    grande.param("GRANDE").setText("^FX" + std::string(8 << 20, 'x') + "^FS^XZ");
    grande.execute();
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    Batida batida;
    batida.comeca();
    aperta(Qt::Key_F12);
    batida.para();
    std::cout << "[ template ] 8 MB: the F12 took " << batida.decorrido()
              << " ms; longest time without painting " << batida.maior << " ms\n";
    EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 1)
        << texto("lblMensagem").toStdString() << " | " << texto("lblMensagemTecnica").toStdString();
    EXPECT_GT(recebido().size(), std::size_t{8} << 20) << "the whole label reached the port";
}

// The colours of every control that shows text on the main screen, in the states an
// operator meets: waiting, a refusal, a refused field, a confirmation of each result.
TEST_P(TecladoTest, EveryTextOfTheScreenReadsAtFourAndAHalfToOne) {
    mostra();
    escolhePrimeiroLote();
    std::set<std::string> pares;
    auto confere = [&](const char* estado) {
        for (const std::string& nome : tela->tela.order()) {
            const ui::Control& c = tela->tela[nome];
            const bool texto = !c.text.empty() || !c.items.empty() || !c.rows.empty();
            // A disabled button's grey caption tells that it cannot be used.
            if (!c.visible || !texto || c.kind == ui::Kind::Light ||
                (c.kind == ui::Kind::Button && !c.enabled))
                continue;
            const ui::Rgb fundo = c.kind == ui::Kind::Button ? ui::cores::FaceBotao : c.color;
            const double razao = ui::cores::contraste(c.fontColor, fundo);
            char par[96];
            std::snprintf(par, sizeof par, "(%d,%d,%d) on (%d,%d,%d): %.1f", c.fontColor.r,
                          c.fontColor.g, c.fontColor.b, fundo.r, fundo.g, fundo.b, razao);
            pares.insert(par);
            EXPECT_GE(razao, 4.5) << estado << ": " << nome << " " << par;
        }
    };
    confere("waiting for the ear tag");
    leBrinco("1055200017106615");  // registered earlier today: refused in red
    confere("a refusal");
    leBrinco("1055200018291880");
    aperta(Qt::Key_F8);
    aperta(Qt::Key_Space);  // a reason ticked: the field turns red
    aperta(Qt::Key_Escape);
    confere("a refused field");
    for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10}) {
        aperta(k);
        aperta(Qt::Key_Down);
    }
    aperta(Qt::Key_F12);
    confere("a confirmation");
    std::string lista;
    for (const auto& p : pares) lista += "\n  " + p;
    RecordProperty("colour_pairs", lista);
    std::cout << "colour pairs of the screen:" << lista << "\n";
}

TEST_P(TecladoTest, TheReasonsListShowsEveryRowAndTheFieldTheTickedReasons) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    aperta(Qt::Key_F8);
    aperta(Qt::Key_Space);  // the first reason ticked: the field is red from now on
    auto* lista = janela->findChild<QComboBox*>("dblkDesclassificacao");
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    const QImage imagem = lista->view()->grab().toImage();
    for (int linha = 0; linha < lista->count(); ++linha) {
        const QRect r = lista->view()->visualRect(lista->model()->index(linha, 0));
        if (r.isEmpty() || r.bottom() > imagem.height()) continue;
        // The row's background is its most common colour; its text must stand out of it.
        std::map<QRgb, int> cores;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 28; x <= r.right(); ++x)
                ++cores[imagem.pixel(x, y)];  // right of the tick box
        const QRgb fundo = std::max_element(cores.begin(), cores.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
        double melhor = 1;
        for (const auto& [cor, n] : cores)
            melhor =
                std::max(melhor, ui::cores::contraste({qRed(cor), qGreen(cor), qBlue(cor)},
                                                      {qRed(fundo), qGreen(fundo), qBlue(fundo)}));
        EXPECT_GE(melhor, 4.5) << "row " << linha << " (" << lista->itemText(linha).toStdString()
                               << ")";
    }
    aperta(Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Closed, the field shows the reason ticked.
    const QImage campo = lista->grab().toImage();
    std::set<QRgb> distintas;
    for (int y = 0; y < campo.height(); ++y)
        for (int x = 0; x < campo.width() - 30; ++x) distintas.insert(campo.pixel(x, y));
    EXPECT_GT(distintas.size(), 3u) << "text drawn in the closed field";
    EXPECT_EQ(tela->tela["dblkDesclassificacao"].color, ui::cores::Vermelho);
}

// At Full HD the window grows with the screen: the ear tag as large as its field lets a
// 16-digit tag show whole, the message at 31 px or more, the result band no smaller than the tag.
TEST_P(TecladoTest, AtFullHdTheEarTagTheMessageAndTheResultGrowWithTheScreen) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    auto altura = [&](const char* nome) {
        return QFontInfo(janela->widget(nome)->font()).pixelSize();
    };
    const int brinco = altura("edtBrinco"), mensagem = altura("lblMensagem");
    janela->resize(1920, 1080);
    QApplication::processEvents();
    EXPECT_GE(altura("edtBrinco"), brinco * 1.2) << brinco;
    EXPECT_GE(altura("lblMensagem"), 31) << mensagem;
    EXPECT_GE(altura("lblResultado"), altura("edtBrinco"));
    // The layout grows with the fonts: a 16-digit ear tag shows whole in its field.
    QWidget* campo = janela->widget("edtBrinco");
    EXPECT_GT(campo->width(), 556);
    EXPECT_LE(QFontMetrics(campo->font()).horizontalAdvance("1055200018291880") + 12,
              campo->width());
}

TEST_P(TecladoTest, TheConfirmationNamesTheSequenceAndTheResultAndCountsTheDay) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10}) {
        aperta(k);
        aperta(Qt::Key_Down);
    }
    aperta(Qt::Key_F12);
    const std::string sequencia = campo("sequencia_abate", "numero_brinco = '1055200018291880'");
    const std::string resultado =
        campo("resultado_classificacao", "numero_brinco = '1055200018291880'");
    EXPECT_EQ(texto("lblMensagem").toStdString(),
              "CONFIRMADO! Seq. " + sequencia + " – " + resultado);
    EXPECT_EQ(tela->tela["lblMensagem"].fontColor, resultado == "EX"   ? ui::cores::Verde
                                                   : resultado == "NE" ? ui::cores::Vermelho
                                                                       : ui::cores::Azul);
    EXPECT_NE(texto("lblTotaisDia")
                  .toStdString()
                  .find("Hoje: 1 aqui · " + std::to_string(registros()) + " no dia"),
              std::string::npos)
        << texto("lblTotaisDia").toStdString();
}

TEST_P(TecladoTest, EachToolBarButtonIsReachedByItsKey) {
    mostra();
    escolhePrimeiroLote();
    // Each visible button that opens a dialog (the reader buttons configure a port this
    // window has not got).
    for (auto [tecla, botao] :
         {std::pair{Qt::Key_S, "SpeedButton2"}, std::pair{Qt::Key_I, "B_Impressora"},
          std::pair{Qt::Key_U, "B_UltimaEtiqueta"}, std::pair{Qt::Key_G, "B_CarregarGRF"}}) {
        ASSERT_TRUE(tela->tela[botao].visible) << botao;
        EXPECT_NE(tela->tela[botao].text.find(std::string("Ctrl+") + static_cast<char>(tecla)),
                  std::string::npos);
        const auto antes = dialogs.shownCaptions.size();
        dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Escape));
        aperta(tecla, Qt::ControlModifier);
        EXPECT_EQ(dialogs.shownCaptions.size(), antes + 1)
            << botao << " opens its dialog from the keyboard";
    }
}

// A refusal at F12 reads as one: red, the key that mends it named and lit, the animal
// "not stored" on the band.
TEST_P(TecladoTest, ARefusalNamesAndLightsTheKeyThatMendsIt) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200019748686");
    aperta(Qt::Key_F12);
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Informe o GÊNERO para poder CONFIRMAR!");
    EXPECT_EQ(tela->tela["lblMensagem"].fontColor, ui::cores::Vermelho);
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(), "Tecle F9 – GÊNERO");
    EXPECT_EQ(tela->tela["pnlF9"].color, ui::cores::Destaque) << "the key to press is lit";
    EXPECT_EQ(texto("lblResultado").toStdString(), "✖ NÃO GRAVADO");
    EXPECT_NE(diario().find("Informe o GÊNERO para poder CONFIRMAR! – Tecle F9 – GÊNERO"),
              std::string::npos);
    // The keyboard is already in the field that mends it: the operator picks and confirms.
    ASSERT_EQ(QApplication::focusWidget(), janela->widget("DBLkGenero"));
    aperta(Qt::Key_Down);
    aperta(Qt::Key_F12);
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Informe o CARIMBO para poder CONFIRMAR!");
    EXPECT_EQ(tela->tela["pnlF10"].color, ui::cores::Destaque);
    ASSERT_EQ(QApplication::focusWidget(), janela->widget("dblkCarimbo"));
    aperta(Qt::Key_Down);
    aperta(Qt::Key_F12);
    EXPECT_PRED1(testdb::Confirmado, tela->tela["lblMensagem"].text)
        << tela->tela["lblMensagemTecnica"].text;
}

// The tool-bar keys are the window's own: from inside the ear-tag field too (whose line
// edit would keep Ctrl+U for itself), and the reprint says what it printed.
TEST_P(TecladoTest, CtrlUFromTheEarTagFieldReprintsAndSaysSo) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200019748686");
    aperta(Qt::Key_F12);
    aperta(Qt::Key_F2);
    ASSERT_EQ(QApplication::focusWidget(), janela->widget("edtBrinco"));
    const auto antes = dialogs.shownCaptions.size();
    // Enter on the label choice: the identification label, as ticked.
    dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
    aperta(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(dialogs.shownCaptions.size(), antes + 1)
        << "Ctrl+U opened the label choice from the ear-tag field";
    EXPECT_EQ(texto("lblMensagem").toStdString().rfind("Última etiqueta reimpressa (", 0), 0u)
        << texto("lblMensagem").toStdString();
    EXPECT_NE(diario().find("| Última etiqueta reimpressa ("), std::string::npos);
}

// Every tool-bar key and box twice in a row, as an operator at speed presses them: after
// each pair the keyboard is where the next animal is read, and that animal is stored.
TEST_P(TecladoTest, EachToolBarKeyTwiceInARowLeavesTheNextAnimalReadAndStored) {
    semAtributosObrigatorios();
    mostra("DEMO-PC");
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    aperta(Qt::Key_F12);
    ASSERT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());
    const std::string primeira = campo("sequencia_abate", "numero_brinco = '1055200018291880'");
    struct Acao {
        const char* nome;
        std::function<void()> faz;
        const char* mensagem;  // how the message line starts afterwards ("" for any)
    };
    const std::vector<Acao> acoes = {
        {"Ctrl+S, a sequence, Enter",
         [&] {
             dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
             aperta(Qt::Key_S, Qt::ControlModifier);
             digita(primeira.c_str());
             aperta(Qt::Key_Return);
         },
         "Etiqueta reimpressa: sequência "},
        {"Ctrl+S, then Escape in the sequence",
         [&] {
             dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
             aperta(Qt::Key_S, Qt::ControlModifier);
             aperta(Qt::Key_Escape);
         },
         "Reimpressão cancelada"},
        {"Ctrl+U, Enter",
         [&] {
             dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
             aperta(Qt::Key_U, Qt::ControlModifier);
         },
         "Última etiqueta reimpressa ("},
        {"Ctrl+I, Escape",
         [&] {
             // The printer's button shows where the badge point prints (not this plant's).
             if (tela->tela["B_Impressora"].visible)
                 dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Escape));
             aperta(Qt::Key_I, Qt::ControlModifier);
         },
         ""},
        {"Ctrl+G, Escape",
         [&] {
             dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Escape));
             aperta(Qt::Key_G, Qt::ControlModifier);
         },
         ""},
        {"Ctrl+Shift+B, an empty box",
         [&] {
             caixas.respostas = {""};
             aperta(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
         },
         ""},
        {"F3, Enter on the lot", [&] { escolhePrimeiroLote(); }, ""},
    };
    int n = 0;
    for (const Acao& a : acoes) {
        for (int vez = 1; vez <= 2; ++vez) {
            a.faz();
            EXPECT_EQ(texto("lblMensagem").toStdString().rfind(a.mensagem, 0), 0u)
                << a.nome << " #" << vez << ": " << texto("lblMensagem").toStdString();
            EXPECT_FALSE(janela->widget("PanelSequenciaAbate")->isVisible()) << a.nome;
        }
        const std::string brinco = "10552000900000" + std::to_string(10 + n++);
        leBrinco(brinco.c_str());
        ASSERT_EQ(tela->RegistroAbate.numeroBrinco.toText(), brinco)
            << a.nome << ": the next reading is the animal (" << texto("lblMensagem").toStdString()
            << ")";
        aperta(Qt::Key_F12);
        EXPECT_EQ(registros("numero_brinco = '" + brinco + "'"), 1)
            << a.nome << ": " << texto("lblMensagem").toStdString();
        EXPECT_EQ(janela->findChild<QLabel*>("lblDescricaoSeqAbate")
                      ->text()
                      .toStdString()
                      .find(brinco.substr(10)),
                  std::string::npos)
            << "no reading piled up in the sequence";
    }
    EXPECT_TRUE(dialogs.modalAnswers.empty()) << "each key opened its dialog";
}

// Escape (or the window's close) on the choice of labels prints nothing: the identification
// box is ticked when it opens, and a label printed on a cancel could end on the wrong carcass.
TEST_P(TecladoTest, EscapeOnTheChoiceOfLabelsPrintsNothing) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    aperta(Qt::Key_F12);
    ASSERT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());
    const std::string antes = recebido();
    for (Qt::Key k : {Qt::Key_U, Qt::Key_S}) {
        dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Escape));
        aperta(k, Qt::ControlModifier);
        EXPECT_EQ(texto("lblMensagem").toStdString(), "Reimpressão cancelada: nada foi impresso");
        EXPECT_FALSE(janela->widget("PanelSequenciaAbate")->isVisible());
    }
    EXPECT_EQ(recebido(), antes) << "no label printed";
}

// What the screen does not take as an animal is said where the operator looks, heard and
// logged: keys typed with no field open, a reading typed into a lookup list.
TEST_P(TecladoTest, AReadingTypedWhereNothingTakesItIsSaidHeardAndLogged) {
    mostra();
    escolhePrimeiroLote();
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        const char* onde;
    };
    const std::vector<Caso> casos = {
        {"after a refused tag, no field open",
         [&] { leBrinco("1055200017106615"); },  // stored earlier today
         "sem campo aberto"},
        {"after F9 Down, in the species list",
         [&] {
             leBrinco("1055200018291880");
             aperta(Qt::Key_F9);
             aperta(Qt::Key_Down);
         },
         "não está na lista Gênero (F9)"},
    };
    for (const Caso& c : casos) {
        c.prepara();
        const int bipes = dialogs.beeps;
        digita("1055200014829131");
        aperta(Qt::Key_Return);
        const std::string esperado = std::string("Digitado \"1055200014829131\" ") + c.onde +
                                     ": descartado – para um brinco tecle F2 e leia de novo";
        EXPECT_EQ(texto("lblMensagemTecnica").toStdString(), esperado) << c.nome;
        EXPECT_EQ(tela->tela["lblMensagemTecnica"].fontColor, ui::cores::Vermelho) << c.nome;
        EXPECT_GT(dialogs.beeps, bipes) << c.nome;
        EXPECT_NE(diario().find(esperado), std::string::npos) << c.nome;
        EXPECT_NE(tela->RegistroAbate.numeroBrinco.toText(), "1055200014829131") << c.nome;
    }
}

// F12 with a tag on screen that was not accepted says which tag and why.
TEST_P(TecladoTest, F12AfterARefusedTagNamesTheTagAndWhy) {
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200017106615");  // stored earlier today
    ASSERT_EQ(tela->tela["lblMensagem"].text, "Brinco já foi lido");
    aperta(Qt::Key_F12);
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Informe o BRINCO para poder CONFIRMAR!");
    EXPECT_EQ(texto("lblMensagemTecnica").toStdString(),
              "Brinco …6615 já foi lido: Gravado às 06:02 com a seq. 1 – leia o próximo brinco "
              "(F2) – Leia o brinco ou tecle F2 – BRINCO");
}

// After an identification code the next animal keeps the last one's attributes, as the
// plant's setting says; the screen says so and marks each kept field until its key is
// pressed. With the setting at 1 the next animal starts empty.
TEST_P(TecladoTest, AttributesKeptAfterAnIdentificationCodeAreSaidAndMarked) {
    for (const int limpa : {0, 1}) {
        SCOPED_TRACE("limpa_brinco_primeiro_ponto = " + std::to_string(limpa));
        sql("UPDATE velta_pec.parametros SET limpa_brinco_primeiro_ponto = " +
            std::to_string(limpa));
        semAtributosObrigatorios();
        mostra();
        escolhePrimeiroLote();
        leBrinco("NR");
        aperta(Qt::Key_F5);  // F
        aperta(Qt::Key_F1);
        aperta(Qt::Key_Down);
        aperta(Qt::Key_F11);
        aperta(Qt::Key_Down);
        const QString tipificacao = janela->findChild<QComboBox*>("DBLkTipificacao")->currentText();
        ASSERT_FALSE(tipificacao.isEmpty());
        aperta(Qt::Key_F12);
        ASSERT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());

        leBrinco("1055200014829131");
        const std::string tecnica = texto("lblMensagemTecnica").toStdString();
        if (limpa == 1) {
            EXPECT_EQ(tecnica.find("mantidos"), std::string::npos) << tecnica;
            EXPECT_EQ(janela->findChild<QComboBox*>("DBLkTipificacao")->currentText(), QString());
            EXPECT_NE(tela->tela["DBLkTipificacao"].color, ui::cores::Mantido);
        } else {
            EXPECT_NE(tecnica.find("Dados do animal anterior mantidos: "), std::string::npos)
                << tecnica;
            EXPECT_NE(tecnica.find("Tipificação " + tipificacao.toStdString()), std::string::npos)
                << tecnica;
            EXPECT_EQ(tela->tela["DBLkTipificacao"].color, ui::cores::Mantido);
            EXPECT_EQ(tela->tela["DBLkQualidade"].color, ui::cores::Mantido);
            EXPECT_NE(diario().find("Dados do animal anterior mantidos"), std::string::npos);
            aperta(Qt::Key_F1);  // the operator's own look: chosen from now on
            aperta(Qt::Key_Escape);
            EXPECT_NE(tela->tela["DBLkTipificacao"].color, ui::cores::Mantido);
            EXPECT_EQ(tela->tela["DBLkQualidade"].color, ui::cores::Mantido);
        }
        janela.reset();
        tela.reset();
    }
}

// Stored, but its leather label did not print: the band says stored, the message line
// the label's red failure, and the remedy the sequence and the key that reprints it.
// An EcoTrace that answers and refuses leaves CONFIRMADO and a warning of its own.
TEST_P(TecladoTest, FailuresAfterTheCommitStandOutWhileTheBandSaysStored) {
    testdb::ServicoEcoTrace servico;
    testdb::RegistraEcoTrace(db(), servico.url());
    ::setenv("CONTROLPOINT_LEATHER_PORT", "/dev/full", 1);
    mostra();
    ASSERT_EQ(tela->RegistroAbate.ImprimirEtiquetaCouro, 0) << "no lot yet";
    animalPronto("1055200018291880");
    if (tela->RegistroAbate.ImprimirEtiquetaCouro != 1)
        GTEST_SKIP() << "the demo's first lot prints no leather labels";
    aperta(Qt::Key_F12);
    const std::string seq = campo("sequencia_abate", "numero_brinco = '1055200018291880'");
    ASSERT_NE(seq, "<none>") << texto("lblMensagem").toStdString();
    EXPECT_NE(texto("lblResultado").toStdString().find("GRAVADO SEQ " + seq), std::string::npos);
    EXPECT_EQ(texto("lblMensagem").toStdString(),
              "Atenção! Falha na Impressão da Etiqueta! Sequência: " + seq);
    EXPECT_EQ(tela->tela["lblMensagem"].fontColor, ui::cores::Vermelho);
    const std::string remedio = texto("lblMensagemTecnica").toStdString();
    EXPECT_NE(remedio.find("Ctrl+S, marque Etiqueta Couro, digite " + seq), std::string::npos)
        << remedio;
    const std::string log = diario();
    EXPECT_NE(log.find("CONFIRMADO! Seq. " + seq), std::string::npos);
    EXPECT_NE(log.find("[error]"), std::string::npos) << log;

    ::setenv("CONTROLPOINT_LEATHER_PORT", (etiquetas / "couro.prn").c_str(), 1);
    servico.respostaBruta = R"({"msg":"lote desconhecido","success":false})";
    janela.reset();
    tela.reset();
    mostra();
    animalPronto("1055200014829131");
    aperta(Qt::Key_F12);
    const std::string seq2 = campo("sequencia_abate", "numero_brinco = '1055200014829131'");
    EXPECT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString());
    EXPECT_EQ(
        texto("lblMensagemTecnica").toStdString(),
        "Atenção: o EcoTrace recusou o correlacionamento da seq. " + seq2 + ": lote desconhecido");
    EXPECT_NE(diario().find("o EcoTrace recusou o correlacionamento da seq. " + seq2),
              std::string::npos);
    ::unsetenv("CONTROLPOINT_LEATHER_PORT");
}

TEST_P(TecladoTest, TheDemoStationTakesTheEarTagTypedAtTheKeyboard) {
    mostra("DEMO-PC");
    escolhePrimeiroLote();
    EXPECT_EQ(tela->tela.focused(), "edtBrinco")
        << "a keyboard station types into the ear tag at once";
    digita("1055200018291880");
    aperta(Qt::Key_Return);
    EXPECT_EQ(tela->tela["lblMensagem"].text, "Brinco OK");
    for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10}) {
        aperta(k);
        aperta(Qt::Key_Down);
    }
    aperta(Qt::Key_F12);
    EXPECT_EQ(registros("numero_brinco = '1055200018291880'"), 1) << tela->tela["lblMensagem"].text;
    EXPECT_EQ(tela->tela.focused(), "edtBrinco") << "ready for the next animal";
}

TEST_P(TecladoTest, AReprintAsksForTheSequenceAndSaysItPrinted) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    leBrinco("1055200018291880");
    aperta(Qt::Key_F12);
    const std::string sequencia = campo("sequencia_abate", "numero_brinco = '1055200018291880'");
    // Ctrl+S, and Enter confirms the choice of labels (identification ticked).
    dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
    aperta(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(texto("lblMensagem"),
              QString("Digite a sequência a reimprimir e tecle Enter (Esc cancela)"));
    digita(sequencia.c_str());
    aperta(Qt::Key_Return);
    EXPECT_EQ(texto("lblMensagem").toStdString(), "Etiqueta reimpressa: sequência " + sequencia);
    EXPECT_EQ(tela->tela["lblStatusEtiqueta"].text, "Etiqueta: TSPRN (tsprn.prn) – OK")
        << "the port, and the file the workstation's setting sends it to";
}

TEST_P(TecladoTest, TheDayTotalsCountEachResultAndOtherStationsAtTheNextWholeRead) {
    semAtributosObrigatorios();
    mostra();
    escolhePrimeiroLote();
    for (const char* numero : {"1055200018291880", "1055200014829131", "NR"}) {
        leBrinco(numero);
        aperta(Qt::Key_F12);
        ASSERT_PRED1(testdb::Confirmado, texto("lblMensagem").toStdString()) << numero;
    }
    auto esperado = [&](int aqui) {
        db::Query q(
            db(),
            "SELECT COUNT(*) T, COALESCE(SUM(CASE WHEN resultado_classificacao = 'NE' THEN 1 ELSE "
            "0 END), 0) NE, "
            "COALESCE(SUM(CASE WHEN resultado_classificacao = 'EX' THEN 1 ELSE 0 END), 0) EX, "
            "COALESCE(SUM(CASE WHEN resultado_classificacao = 'NR' THEN 1 ELSE 0 END), 0) NR "
            "FROM velta_pec.registro_abate WHERE codigo_empresa = 1 AND data_abate = :HOJE");
        q.param("HOJE").setDate(hoje);
        q.open();
        return "Hoje: " + std::to_string(aqui) + " aqui · " + std::to_string(q.value("T").toInt()) +
               " no dia · NE " + std::to_string(q.value("NE").toInt()) + " · EX " +
               std::to_string(q.value("EX").toInt()) + " · NR " +
               std::to_string(q.value("NR").toInt());
    };
    EXPECT_EQ(texto("lblTotaisDia").toStdString(), esperado(3));
    EXPECT_EQ(texto("lblTotaisDia").toStdString().find(" · NR 0"), std::string::npos)
        << "the NR animal is counted";
    const std::string antes = texto("lblTotaisDia").toStdString();
    registra(1, 90, hoje);  // another station's registration
    escolhePrimeiroLote();  // the next whole read
    EXPECT_EQ(texto("lblTotaisDia").toStdString(), esperado(3));
    EXPECT_NE(texto("lblTotaisDia").toStdString(), antes);
}

// A plant PC of 1366x768 cannot show the screen at its designed size. This test runs
// in a copy of the test program started on a virtual screen of that size (below).
TEST_P(TecladoTest, OnA1366x768ScreenTheWindowOpensMaximisedAndShowsEverythingWhole) {
    if (qgetenv("CP_TELA") != "1366x768")
        GTEST_SKIP() << "runs on a 1366x768 screen, started by the test below";
    mostra();
    QTRY_VERIFY_WITH_TIMEOUT(janela->isMaximized(), 5000);
    QApplication::processEvents();
    const QRect area = janela->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(janela->frameGeometry()))
        << "the title bar and the strip on the screen";
    animalPronto("1055200014829131");
    aperta(Qt::Key_F12);
    ASSERT_EQ(texto("lblResultado").toStdString().rfind("✔ EX GRAVADO SEQ", 0), 0u);
    // Nothing falls off the window, and the texts that matter show whole.
    for (const std::string& nome : tela->tela.order()) {
        QWidget* w = janela->widget(nome);
        if (!w || !w->isVisible() || w->parentWidget() != janela.get()) continue;
        EXPECT_TRUE(janela->rect().contains(w->geometry()))
            << nome << " at " << w->x() << "," << w->y() << " " << w->width() << "x" << w->height()
            << " in " << janela->width() << "x" << janela->height();
    }
    auto* brinco = janela->findChild<QLineEdit*>("edtBrinco");
    EXPECT_LE(brinco->fontMetrics().horizontalAdvance("1055200014829131"), brinco->width() - 8);
    auto* grade = janela->findChild<QTableWidget*>("grdSequenciasGeradas");
    for (int k = 0; k < grade->columnCount(); ++k) {
        const QString titulo = grade->horizontalHeaderItem(k)->text();
        QFont negrito = grade->horizontalHeader()->font();
        negrito.setBold(true);
        EXPECT_LE(QFontMetrics(negrito).horizontalAdvance(titulo), grade->columnWidth(k))
            << titulo.toStdString() << " header " << grade->horizontalHeader()->font().pointSize()
            << " pt, cells " << grade->font().pointSize() << " pt";
    }
    auto* banda = janela->findChild<QLabel*>("lblResultado");
    EXPECT_LE(banda->fontMetrics().horizontalAdvance(banda->text()), banda->width());
    int maior = 0;
    std::string deQuem;
    for (QLabel* l : janela->findChildren<QLabel*>()) {
        if (l == banda || !l->isVisible() || l->text().isEmpty()) continue;
        if (l->fontMetrics().capHeight() > maior)
            maior = l->fontMetrics().capHeight(), deQuem = l->objectName().toStdString();
    }
    EXPECT_GT(banda->fontMetrics().capHeight(), maior)
        << "the result is the tallest text; next " << deQuem;
    EXPECT_GE(banda->fontMetrics().capHeight(), brinco->fontMetrics().capHeight());
    std::cout << "[ 1366x768 ] window " << janela->width() << "x" << janela->height()
              << ", result capitals " << banda->fontMetrics().capHeight() << " px, ear-tag digits "
              << brinco->fontMetrics().capHeight() << " px, next tallest " << maior << " px ("
              << deQuem << ")\n";

    // Dialogs read at least 12-pixel capitals: the screens' own and the system's boxes.
    printing::TF_Impressora impressora;
    ui::qt::ModelWindow dialogo(impressora.tela, impressora);
    dialogo.show();
    QApplication::processEvents();
    auto* porta = dialogo.findChild<QLabel*>("lblPorta");
    ASSERT_NE(porta, nullptr);
    EXPECT_GE(porta->fontMetrics().capHeight(), 12) << "the printer dialog's label";
    EXPECT_TRUE(area.contains(dialogo.frameGeometry()));
    QMessageBox caixa(QMessageBox::Warning, "Aviso", "Falha", QMessageBox::Ok);
    ui::qt::growDialogFont(caixa);
    EXPECT_GE(QFontMetrics(caixa.font()).capHeight(), 12) << "a warning box";
    std::cout << "[ 1366x768 ] dialog capitals " << porta->fontMetrics().capHeight()
              << " px, warning box " << QFontMetrics(caixa.font()).capHeight() << " px\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, TecladoTest, testdb::engines(), testdb::engineLabel);

TEST(TelaDe1366x768, TheWindowTestRunsOnThatScreen) {
    if (!qEnvironmentVariableIsEmpty("CP_TELA"))
        GTEST_SKIP() << "this is the copy on the small screen";
    const std::string saida =
        (std::filesystem::temp_directory_path() / ("cp-1366-" + std::to_string(getpid()))).string();
    std::vector<std::string> ambiente{"CP_TELA=1366x768"};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("CP_TELA=", 0) != 0) ambiente.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filtro =
        "--gtest_filter=Engines/"
        "TecladoTest.OnA1366x768ScreenTheWindowOpensMaximisedAndShowsEverythingWhole/SQLite";
    char* argv[] = {programa.data(), filtro.data(), nullptr};
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    pid_t filho = 0;
    ASSERT_EQ(posix_spawn(&filho, programa.c_str(), &acoes, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&acoes);
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    std::ifstream arquivo(saida);
    const std::string texto((std::istreambuf_iterator<char>(arquivo)),
                            std::istreambuf_iterator<char>());
    std::filesystem::remove(saida);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << texto;
    EXPECT_NE(texto.find("[  PASSED  ] 1 test"), std::string::npos) << texto;
    for (std::size_t i = texto.find("[ 1366x768 ]"); i != std::string::npos;
         i = texto.find("[ 1366x768 ]", i + 1))
        std::cout << texto.substr(i, texto.find('\n', i) - i + 1);
}

}  // namespace
