#include "controlpoint/control_point.h"

#include <utility>

#include "connection/base_forms.h"
#include "connection/shared_routines.h"
#include "controlpoint/componentes.h"
#include "controlpoint/mensagens.h"
#include "platform/db/query.h"
#include "platform/sys/encoding.h"
#include "platform/sys/text.h"
#include "ui/num_edit.h"

namespace controlpoint {

namespace {

// How long a label write is waited for before the windows are let run meanwhile.
constexpr int kGraceEtiquetaMs = 50;

// How often a session that looks fine is asked whether its link still answers, and a
// lost database whether it is back.
constexpr std::int64_t kSondagemMs = 3000;

constexpr const char* kMotivoDesclassificacao = R"(
SELECT M.SIGLA,
       SUBSTR(M.DESCRICAO, 1, 20) DESCRICAO
  FROM VELTA_PEC.MOTIVO_DESCLASSIFICACAO M
 WHERE VISIB_CALHA = 1
   AND COALESCE(ATIVO, 1) = 1
 ORDER BY M.SIGLA)";

constexpr const char* Q_LegendaIdade = R"(
SELECT I.CODIGO_IDADE || ' - ' || I.DESCRICAO LEGENDA
  FROM VELTA_PEC.IDADE I
 ORDER BY I.MESES_INICIO)";

// The EcoTrace presence query: the registry names the service or it does not.
constexpr const char* Q_TestaMetodo =
    "select id_integracao_api from velta_mat.integracao_api where nome = 'ECOTRACE'";

// "dd/mm/yyyy", the module's short date format.
std::optional<db::DateTime> lerData(const std::string& digitado) {
    const std::string texto = sys::trimmed(digitado);
    int d, m, a, n = 0;
    if (std::sscanf(texto.c_str(), "%2d/%2d/%4d%n", &d, &m, &a, &n) != 3 ||
        n != static_cast<int>(texto.size()))
        return std::nullopt;
    const std::size_t digitosAno = texto.size() - texto.rfind('/') - 1;
    // Two-digit years fall in the window around today, as the short date format reads them.
    if (digitosAno <= 2)
        a += a < 50 ? 2000 : 1900;
    else if (digitosAno != 4 || a < 1900)
        return std::nullopt;
    if (!db::isValidCivilDate(a, m, d)) return std::nullopt;
    return db::DateTime::fromCivil(a, m, d);
}

std::string maiusculas(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

TF_PontoControleRastreabilidade1::TF_PontoControleRastreabilidade1(Servicos servicos)
    : leitores_(std::make_unique<Leitores>(
          servicos.portas, servicos.dialogs,
          [this](const std::string& pacote) { ComDataPacketPacket(pacote); },
          [this](const std::string& pacote) { ComDataPacketRFIDPacket(pacote); })),
      ecoTrace_(std::make_unique<EnvioEcoTrace>(servicos.dialogs)),
      corridaEtiquetas_(std::make_unique<etiquetas::CorridaEtiquetas>()),
      leitores(*leitores_),
      ecoTrace(*ecoTrace_),
      gradeSequencias(servicos.db, servicos.clock),
      corridaEtiquetas(*corridaEtiquetas_),
      CDS_Raca(servicos.db),
      CDS_Genero(servicos.db),
      CDS_Carimbo(servicos.db),
      CDS_Tipificacao(servicos.db),
      CDS_Qualidade(servicos.db),
      Q_MotivoDesclassificacao(servicos.db, kMotivoDesclassificacao),
      registrador_(servicos.db),
      statusEstacao_(servicos.db, servicos.clock),
      servicos_(std::move(servicos)),
      esperaImpressao_(
          std::make_unique<printing::EsperaImpressao>([this](const std::function<void()>& escrita) {
              Trabalho trabalho(*this);
              // A label to a file or a local port is written well within the grace.
              servicos_.dialogs.runAside(escrita, kGraceEtiquetaMs);
          })) {
    MontaTela(tela);
    vAlturaForm = tela.height;
    larguraSemQuadro_ = tela.width;
    dataAbate_ = servicos_.clock.now().date();
    servicos_.db.setWaitHook([this](int esperouMs) { AguardaBanco(esperouMs); });
    // A click the window drops while the screen works is refused aloud, like a key.
    servicos_.dialogs.inputRefused = [this] { RecusaDuranteEnvio(); };
    // A freeze leaves a line: nothing else would say the link stopped answering.
    servicos_.db.setExpiredHook([](const std::string& oQue) {
        sys::logEvent(sys::EventLevel::Error, {}, "Banco de dados: " + oQue);
    });
}

bool TF_PontoControleRastreabilidade1::Ocupada() const {
    return trabalhos_ > 0 || ecoTrace.Enviando() || servicos_.db.working();
}

TF_PontoControleRastreabilidade1::~TF_PontoControleRastreabilidade1() {
    servicos_.db.setWaitHook(nullptr);
    servicos_.db.setExpiredHook(nullptr);
    servicos_.dialogs.inputRefused = nullptr;
}

TF_PontoControleRastreabilidade1::Trabalho::Trabalho(TF_PontoControleRastreabilidade1& tela)
    : tela_(tela) {
    ++tela_.trabalhos_;
}

TF_PontoControleRastreabilidade1::Trabalho::~Trabalho() {
    if (tela_.trabalhos_ == 1) {
        try {
            tela_.servicos_.dialogs.refuseQueuedInput();
        } catch (...) {
            // Refusing is all that was left to do.
        }
    }
    --tela_.trabalhos_;
}

void TF_PontoControleRastreabilidade1::AguardaBanco(int esperouMs) {
    // A wait of a moment is not news; a longer one is, on the strip, counting.
    if (esperouMs >= 1000) {
        const std::string texto =
            mensagens::StatusAguardandoBanco + std::to_string(esperouMs / 1000) + " s";
        if (std::as_const(tela)["lblStatusBanco"].text != texto) {
            ui::Control& c = tela["lblStatusBanco"];
            c.text = texto;
            c.color = ui::cores::Vermelho;
        }
    }
    servicos_.dialogs.pump();
}

void TF_PontoControleRastreabilidade1::FormShow() {
    vCodigoBarraUSB.clear();
    {
        db::Query presenca(servicos_.db, Q_TestaMetodo);
        presenca.open();
    }
    dataAbate_ = connection::DataHoraServidor(servicos_.db).date();
    tela["edtDataAbate"].text = dataAbate_.isoDate();
    corridaEtiquetas.segundaVia = false;
    corridaEtiquetas.ultimaEtiqueta = false;
    tela["PanelSequenciaAbate"].visible = false;
    CarregaParametros();
    tela["B_Impressora"].visible = igual(Parametros.metodoIdentificaAnimalAbate, "E") &&
                                   igual(Parametros.pontoLeituraCracha, 1);

    CarregaRacas();
    CarregaParametrizacaoPeriferico();
    if (leitores.parametroPeriferico.TerminalSemPortaSerial == 0) {
        AbreLeitorCodigoBarras();
        AbreLeitorRFID();
    }

    // The manual reasons, one unticked item per code.
    Q_MotivoDesclassificacao.open();
    PreencheMotivos();
    ExibeQuadroSequencias();

    const bool cracha = igual(Parametros.metodoIdentificaAnimalAbate, "C");
    tela["lblCracha"].text = cracha ? "Crachá" : "Etiqueta";
    tela["pnlF4"].text = cracha ? "F4" : "";

    // Age legend: one line per age class; left empty when the classes cannot be read.
    {
        std::string legenda;
        try {
            db::Query q(servicos_.db, Q_LegendaIdade);
            q.open();
            for (q.first(); !q.eof(); q.next())
                legenda += (legenda.empty() ? "" : "\n") + q.value("LEGENDA").toText();
        } catch (const db::DatabaseError&) {
        }
        tela["mmLegendaIdade"].text = legenda;
    }

    operacaoTela.atalhoAcionado = 0;
    ExecutaAtalho();
    CarregaGeneros();
    if (igual(Parametros.utilizaSeqLoteAutomatica, 1)) {
        operacaoTela.atalhoAcionado = ui::teclas::F3;
        ExecutaAtalho();
    }
    AjustaLayoutTela();
    VerificaGRF();

    std::vector<connection::BotaoBarra> barra;
    std::vector<std::string> nomes;
    for (const std::string& nome : tela.order()) {
        const ui::Control& c = tela[nome];
        if (c.parent != "ToolBar1") continue;
        barra.push_back({c.tag, c.visible, c.left, c.width});
        nomes.push_back(nome);
    }
    connection::OrganizarBotoesBarra(barra);
    for (std::size_t i = 0; i < barra.size(); ++i) tela[nomes[i]].left = barra[i].left;
}

void TF_PontoControleRastreabilidade1::FormKeyDown(int& key, ui::Modifiers modifiers) {
    // While a registration's fate is unknown only F12 (which settles it) goes on: any
    // other step would start on another animal.
    if (pendente_ && key >= ui::teclas::F1 && key < ui::teclas::F12) {
        key = 0;
        RecusaSePendente();
        return;
    }
    if (key >= ui::teclas::F1 && key <= ui::teclas::F12) {
        operacaoTela.atalhoAcionado = key;
        key = 0;
        ExecutaAtalho();
        return;
    }
    if (modifiers.ctrl && modifiers.shift && key == 'B') {
        key = 0;
        const auto codigo = servicos_.dialogs.inputBox(mensagens::TituloCodigoBarras,
                                                       mensagens::PromptCodigoBarras, "");
        if (codigo && codigo->find_first_not_of(" \t") != std::string::npos)
            LeituraCodigoBarras(maiusculas(*codigo));
        return;
    }
    if (modifiers.ctrl && modifiers.shift && key == 'D') {
        key = 0;
        // The animal whose fate is unknown is settled, and labelled, on its own day.
        if (RecusaSePendente()) return;
        const auto resposta =
            servicos_.dialogs.inputBox(mensagens::TituloDataAbate, mensagens::PromptDataAbate, "");
        if (!resposta || resposta->find_first_not_of(" \t") == std::string::npos) return;
        const auto data = lerData(*resposta);
        dataAbate_ = data ? *data : connection::DataHoraServidor(servicos_.db).date();
        tela["edtDataAbate"].text = dataAbate_.isoDate();
        // The day grid shows one day: the next registration reads the new one whole.
        gradeSequencias.Esquece();
        return;
    }
    if (key == ui::teclas::Enter) {
        ui::TNumEdit sequencia;
        sequencia.name = "edtSequenciaAbate";
        sequencia.Decimals = 0;
        const double valor = sequencia.valueOf(tela["edtSequenciaAbate"].text);
        if (valor > 0) {
            const std::string numero = tela["edtSequenciaAbate"].text;
            bool impressa = false;
            // Each print clears the flag on its way out: each call sets it again.
            if (corridaEtiquetas.vReimprimirEtiquetaIdentificacao) {
                corridaEtiquetas.segundaVia = true;
                impressa = ImprimirEtiquetaIdentificacao() || impressa;
            }
            if (corridaEtiquetas.vReimprimirEtiquetaCouro) {
                corridaEtiquetas.segundaVia = true;
                impressa = ImprimirEtiquetaCouro() || impressa;
            }
            if (impressa)
                Mensagem(std::string(mensagens::EtiquetaReimpressa) + numero, ui::cores::Verde);
        } else {
            tela["PanelSequenciaAbate"].visible = false;
            tela["edtSequenciaAbate"].text = "";
        }
        DevolveFocoDaReimpressao();
    }
}

void TF_PontoControleRastreabilidade1::CancelaReimpressao() {
    tela["PanelSequenciaAbate"].visible = false;
    tela["edtSequenciaAbate"].text = "";
    corridaEtiquetas.vReimprimirEtiquetaIdentificacao = false;
    corridaEtiquetas.vReimprimirEtiquetaCouro = false;
    Mensagem(mensagens::ReimpressaoCancelada);
    DevolveFocoDaReimpressao();
}

void TF_PontoControleRastreabilidade1::DevolveFocoDaReimpressao() {
    // Only once the reprint's panel is gone: a leather copy may still be asked for.
    if (std::as_const(tela)["PanelSequenciaAbate"].visible) return;
    const std::string antes = std::exchange(focoAntesDaReimpressao_, "");
    if (tela.focused() != "edtSequenciaAbate") return;
    const bool volta = !antes.empty() && tela.has(antes) && std::as_const(tela)[antes].enabled &&
                       std::as_const(tela)[antes].visible;
    exit("edtSequenciaAbate");
    if (volta) {
        // Entered again, as by its key: an ear tag not read yet starts empty.
        tela.setFocus(antes);
        enter(antes);
    } else {
        tela.setFocus("");
    }
}

void TF_PontoControleRastreabilidade1::FormKeyPress(char32_t& key) {
    const std::string antes = tela.focused();
    connection::FormKeyPress(tela, key);
    // Moving on with Enter leaves one field and enters the next, as a click would.
    if (tela.focused() != antes) {
        const std::string depois = tela.focused();
        tela.setFocus(antes);
        Foca(depois);
    }
    // The keyboard reader types "X", its data, then Enter.
    const bool comecaX =
        !vCodigoBarraUSB.empty() && (vCodigoBarraUSB[0] == 'X' || vCodigoBarraUSB[0] == 'x');
    if ((key == U'x' || key == U'X') && !comecaX) {
        vCodigoBarraUSB = static_cast<char>(key);
        key = 0;
        return;
    }
    if (vCodigoBarraUSB.empty()) return;
    if (key != U'\r' && key != 0) {
        // A character beyond ASCII is kept as the UTF-8 it is.
        vCodigoBarraUSB += sys::codePointToUtf8(key);
        key = 0;
        return;
    }
    key = 0;
    std::string codigo = vCodigoBarraUSB.substr(1);
    vCodigoBarraUSB.clear();
    for (char& c : codigo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Leitura([this, codigo] { ProcessaLeitura(codigo); });
}

void TF_PontoControleRastreabilidade1::TimerLimpaMensagemTimer() {
    tela["lblMensagem"].text = "";
    tela["lblMensagemTecnica"].text = "";
    operacaoTela.erroLeituraRFID = false;
    TimerLimpaMensagem.ativo = false;
    ui::Control& rfid = tela["edtIdentificadorRFID"];
    rfid.text = "";
    rfid.color = ui::cores::FaceBotao;
    rfid.fontColor = ui::cores::Azul;
    AtualizaBotaoConfirma();
}

void TF_PontoControleRastreabilidade1::VerificaConexao() {
    db::Connection& c = servicos_.db;
    const std::int64_t agora = servicos_.clock.milliseconds();
    // The log follows the database's state, not the keys: down with what failed (once,
    // and again when that changes), and up again.
    auto registraQueda = [&] {
        const db::ConnectionLost perda = c.lossError();
        if (c.lost() && c.noticeLoss(perda.failure()))
            sys::logEvent(sys::EventLevel::Error, {tela["lblDescricaoLote"].text, ""},
                          perda.what());
    };
    if (!c.lost()) {
        // Reopened by a key's own statement: nothing else would say the outage ended.
        if (c.takeRecovery())
            sys::logEvent(sys::EventLevel::Info, {tela["lblDescricaoLote"].text, ""},
                          db::kConexaoRestabelecida);
        // A session that looks fine may sit on a link that froze: it is asked, briefly,
        // every few seconds, and given up when it does not answer.
        if (agora - ultimoPing_ >= kSondagemMs) {
            ultimoPing_ = agora;
            if (!c.ping()) {
                registraQueda();
                AtualizaStatus();
                return;
            }
        }
        if (pendente_) AssentaPendente(false);
        return;
    }
    if (!sondagem_.valid()) {
        if (agora - ultimaSondagem_ < kSondagemMs) return;
        ultimaSondagem_ = agora;
        sondagem_ = std::async(std::launch::async,
                               [params = c.params()] { return db::databaseAnswers(params); });
        return;
    }
    if (sondagem_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    if (!sondagem_.get()) return;
    {
        ui::Control& status = tela["lblStatusBanco"];
        status.text = mensagens::StatusReconectando;
        status.color = ui::cores::Vermelho;
    }
    servicos_.dialogs.showNow();
    if (!c.reconnect()) return registraQueda();
    ultimoPing_ = agora;
    c.takeRecovery();  // the message line says it, and the log with it
    Mensagem(db::kConexaoRestabelecida, ui::cores::Neutra);
    MensagemTecnica("", ui::cores::Neutra, 11);
    // The animal whose commit got no answer comes first.
    if (pendente_) AssentaPendente(false);
}

namespace {

// The status strip's items laid out from their texts; `ultima` keeps what the last
// layout was for.
void DispoeFaixaDeStatus(ui::ScreenModel& tela, std::string& ultima) {
    // The strip's two rows hold three items each, side by side, each row shared by its
    // items in proportion to their texts: none wraps. The items as they should be take
    // one size, the largest that lets every row fit (9 points at most); a failure takes
    // what its row leaves, two points more at least. A bold letter takes some 0.74 pixel
    // a point (a capital 40 % more), and a grown window's fonts up to 15 % more than its
    // boxes: room for that is kept, so the window need not shrink one label alone.
    static constexpr const char* kLinhas[2][3] = {
        {"lblStatusBanco", "lblStatusEtiqueta", "lblStatusEcoTrace"},
        {"lblStatusLeitores", "lblStatusEstacao", "lblTotaisDia"}};
    auto falha = [&](const char* nome) {
        return std::as_const(tela)[nome].color == ui::cores::Vermelho;
    };
    // Laid out again only when a text, a failure, the strip's width or an item's place
    // changed since the last layout: this runs at every key.
    const int largura = std::as_const(tela)["pnlStatus"].width - 4;
    auto disposicao = [&] {
        std::string d = std::to_string(largura);
        for (const auto& linha : kLinhas) {
            for (const char* nome : linha) {
                const ui::Control& c = std::as_const(tela)[nome];
                d.append(1, falha(nome) ? '!' : '|')
                    .append(std::to_string(c.left) + ',' + std::to_string(c.width) + ',' +
                            std::to_string(c.fontSize) + ':')
                    .append(c.text);
            }
        }
        return d;
    };
    if (disposicao() == ultima) return;
    auto peso = [&](const char* nome) {
        double n = 2;  // the item's margins
        for (const char b : std::as_const(tela)[nome].text)
            n += (b & 0xC0) == 0x80 ? 0 : (b >= 'A' && b <= 'Z') ? 1.4 : 1;
        return n;
    };
    const double cabe = largura / (0.74 * 1.15);  // letters times points a row holds
    int normal = 9, maior[2] = {12, 12};
    for (;; --normal) {
        bool cabem = true;
        for (int i = 0; i < 2; ++i) {
            double normais = 0, falhas = 0;
            for (const char* nome : kLinhas[i]) (falha(nome) ? falhas : normais) += peso(nome);
            const double sobra = cabe - normais * normal;
            maior[i] = falhas > 0 ? std::min(12, static_cast<int>(sobra / falhas)) : 12;
            cabem = cabem && sobra >= 0 && maior[i] >= normal + 2;
        }
        if (cabem || normal == 6) break;
    }
    for (int i = 0; i < 2; ++i) {
        auto tamanho = [&](const char* nome) {
            return falha(nome) ? std::max(maior[i], normal + 2) : normal;
        };
        double total = 0, ate = 0;
        for (const char* nome : kLinhas[i]) total += peso(nome) * tamanho(nome);
        int esquerda = 2;
        for (const char* nome : kLinhas[i]) {
            ate += peso(nome) * tamanho(nome);
            const int direita = 2 + static_cast<int>(largura * ate / total);
            const ui::Control& c = std::as_const(tela)[nome];
            if (c.left != esquerda || c.width != direita - esquerda - 2 ||
                c.fontSize != tamanho(nome)) {
                ui::Control& item = tela[nome];
                item.left = esquerda;
                item.width = direita - esquerda - 2;
                item.fontSize = tamanho(nome);
            }
            esquerda = direita;
        }
    }
    ultima = disposicao();
}

}  // namespace

void TF_PontoControleRastreabilidade1::AtualizaStatus() {
    // Only what changed is written: the model's every write asks the window to repaint.
    // What is wrong stands out: red and larger; what is as it should be stays small.
    auto poe = [this](const char* nome, const std::string& texto, bool falha) {
        const ui::Control& atual = std::as_const(tela)[nome];
        const ui::Rgb fundo = falha ? ui::cores::Vermelho : ui::cores::CinzaEscuro;
        if (atual.text == texto && atual.color == fundo) return;
        ui::Control& c = tela[nome];
        c.text = texto;
        c.color = fundo;
    };
    const bool semBanco = servicos_.db.lost();
    // While a statement waits, the wait counts there (AguardaBanco).
    if (!servicos_.db.working())
        poe("lblStatusBanco", semBanco ? "Banco: SEM CONEXÃO" : "Banco: conectado", semBanco);
    poe("lblStatusEtiqueta", corridaEtiquetas.status, corridaEtiquetas.falhou);
    poe("lblStatusEcoTrace", ecoTrace.status, ecoTrace.falhou);
    std::string textoLeitores = "Leitor: ";
    bool leitorFalhou = false;
    if (igual(Parametros.tipo_leitor, "L")) {
        textoLeitores += "teclado";
    } else if (leitores.ComPort) {
        // A port that did not open says so and what reopens it (the log has the cause).
        const bool ausente = !leitores.LeitorLigado() && !leitores.FalhaLeitor().empty();
        textoLeitores += leitores.LeitorLigado() ? "ligado"
                         : ausente               ? kStatusLeitorAusente
                                                 : "desligado";
        leitorFalhou = ausente || (!leitores.LeitorLigado() && tela["ComLed1"].visible);
    } else {
        textoLeitores += "nenhum";
    }
    if (leitores.UsaRFID()) {
        const bool rfid = leitores.RFIDLigado();
        const bool ausente = !rfid && !leitores.FalhaRFID().empty();
        textoLeitores += std::string(" · RFID: ") + (rfid      ? "ligado"
                                                     : ausente ? kStatusRFIDAusente
                                                               : "desligado");
        leitorFalhou = leitorFalhou || !rfid;
    }
    poe("lblStatusLeitores", textoLeitores, leitorFalhou);
    // The lot's leather labels are a state of the station's day, not news: the strip holds it.
    poe("lblStatusEstacao",
        "Estação: " + Parametros.estacao.toText() +
            (RegistroAbate.ImprimirEtiquetaCouro == 1 ? " · etiqueta do couro ativa" : ""),
        false);

    DispoeFaixaDeStatus(tela, disposicaoStatus_);
}

void TF_PontoControleRastreabilidade1::tick() {
    // A hand-off or a statement is under way: the screen only paints.
    if (Ocupada()) {
        AtualizaStatus();
        return RegistraMensagens();
    }
    AtualizaLampadas();
    VerificaConexao();
    AtualizaStatus();
    RegistraMensagens();
    AcompanhaOutrasEstacoes();
    EscreveStatus(false);
    if (!TimerLimpaMensagem.ativo) return;
    const std::int64_t decorrido = servicos_.clock.milliseconds() - TimerLimpaMensagem.inicio;
    if (decorrido >= TimerLimpaMensagem.intervaloMs) TimerLimpaMensagemTimer();
}

void TF_PontoControleRastreabilidade1::EscreveStatus(bool agora) {
    const StatusEstacao::Estado e = EstadoDaEstacao();
    if (!e.estacao.empty()) statusEstacao_.Escreve(e, agora);
}

StatusEstacao::Estado TF_PontoControleRastreabilidade1::EstadoDaEstacao() {
    auto falha = [this](const char* nome) {
        return std::as_const(tela)[nome].color == ui::cores::Vermelho;
    };
    auto texto = [this](const char* nome) { return std::as_const(tela)[nome].text; };
    StatusEstacao::Estado e;
    e.estacao = Parametros.estacao.toText();
    e.empresa = Parametros.defaultCompany;
    e.dataAbate = dataAbate_;
    e.lote = texto("lblDescricaoLote");
    if (operacaoTela.selecionouLoteAbate) e.idLote = RegistroAbate.idLoteAbate;
    e.sequencia = ultimaSequenciaGravada_;
    e.resultado = ultimoResultadoGravado_;
    e.desfecho = texto("lblResultado");
    e.banco = texto("lblStatusBanco");
    e.bancoFalha = falha("lblStatusBanco");
    e.etiqueta = texto("lblStatusEtiqueta");
    e.etiquetaFalha = falha("lblStatusEtiqueta");
    e.ecotrace = texto("lblStatusEcoTrace");
    e.ecotraceFalha = falha("lblStatusEcoTrace");
    e.leitor = texto("lblStatusLeitores");
    e.leitorFalha = falha("lblStatusLeitores");
    return e;
}

void TF_PontoControleRastreabilidade1::AcompanhaOutrasEstacoes() {
    const std::int64_t agora = servicos_.clock.milliseconds();
    if (agora - ultimaConferenciaMs_ < 1000) return;
    ultimaConferenciaMs_ = agora;
    // Not while this station's own animal waits to be settled or the link is down.
    if (pendente_ || servicos_.db.lost() || servicos_.db.inTransaction()) return;
    try {
        if (gradeSequencias.MudouNoBanco(Parametros.defaultCompany, dataAbate_))
            gradeSequencias.AcrescentaNovas(tela, Parametros.defaultCompany, dataAbate_);
    } catch (const db::DatabaseError&) {
        // The strip tells the link; the grid is only a view.
    }
}

void TF_PontoControleRastreabilidade1::LeituraCodigoBarras(const std::string& codigo) {
    if (operacaoTela.atalhoAcionado == ui::teclas::F2) operacaoTela.brincoManual = 0;
    ProcessaLeitura(codigo);
}

std::string TF_PontoControleRastreabilidade1::NomeDoMotivo(const db::Query& motivo) {
    // A code alone means little at the line: the list shows its name beside it.
    const std::string sigla = motivo.value("SIGLA").toText();
    const std::string nome = sys::trimmed(motivo.value("DESCRICAO").toText());
    return nome.empty() ? sigla : sigla + " – " + nome;
}

void TF_PontoControleRastreabilidade1::PreencheMotivos() {
    auto& lista = tela["dblkDesclassificacao"].items;
    lista.clear();
    for (Q_MotivoDesclassificacao.first(); !Q_MotivoDesclassificacao.eof();
         Q_MotivoDesclassificacao.next()) {
        const std::string sigla = Q_MotivoDesclassificacao.value("SIGLA").toText();
        lista.push_back({sigla, NomeDoMotivo(Q_MotivoDesclassificacao), false});
    }
}

}  // namespace controlpoint
