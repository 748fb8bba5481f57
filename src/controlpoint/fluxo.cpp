// The screen's keyboard flow: one current step, only its field enabled, the keys that
// make sense next highlighted, and the message lines.

#include <filesystem>

#include "controlpoint/componentes.h"
#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "lookup/aviso.h"
#include "platform/sys/settings.h"

namespace controlpoint {

using ui::cores::Azul;
using ui::cores::Branco;
using ui::cores::Destaque;
using ui::cores::FaceBotao;
using ui::cores::Neutra;
using ui::cores::Vermelho;
namespace teclas = ui::teclas;

namespace {

// Every input field with the panel that carries its colour.
constexpr std::pair<const char*, const char*> kCampos[] = {
    {"edtBrinco", "pnlBrinco"},
    {"edtCracha", "pnlCracha"},
    {"edtIdentificadorRFID", "pnlIdentificadorRFID"},
    {"edtSexo", "pnlSexo"},
    {"edtIdade", "pnlIdade"},
    {"dblkRaca", "pnlRaca"},
    {"DBLkGenero", "pnlGenero"},
    {"dblkCarimbo", "pnlCarimbo"},
    {"dblkDesclassificacao", "pnlDesclassificacao"},
    {"DBLkTipificacao", "pnlTipificacao"},
    {"DBLkQualidade", "pnlQualidade"},
};

// DesativaCampos darkens this complete row of keys before a step runs, so a key lit by the
// previous step cannot stay lit by accident.
constexpr const char* kTeclas[] = {"pnlF1", "pnlF2", "pnlF3", "pnlF4",  "pnlF5",  "pnlF6",
                                   "pnlF7", "pnlF8", "pnlF9", "pnlF10", "pnlF11", "pnlF12"};

// The rows that come and go, top to bottom.
constexpr const char* kLinhas[] = {"pnlLinhaLote",
                                   "pnlLinhaBrinco",
                                   "pnlResultado",
                                   "pnlMensagem",
                                   "pnlLinhaCracha",
                                   "pnlLinhaSexoIdade",
                                   "pnlLinhaRaca",
                                   "pnlLinhaDesclassificacao",
                                   "pnlLinhaGeneroCarimbo",
                                   "pnlLinhaTipificacaoQualidade",
                                   "pnlStatus"};

// Both flags are required: an item marked as disqualified whose check is switched off leaves its
// field in the normal colours and out of the reason text.
bool reprova(const TAnomaliaItem& item) {
    return item.validar && item.desclassificado;
}

// Each step's key: its panel, the field a refusal sends the keyboard to (none for the
// lot and the ear tag, which have a dialog and readers of their own) and the remedy a
// refusal names.
struct TeclaDoPasso {
    // The key code doubles as the step number held in operacaoTela.atalhoAcionado, which is why
    // one lookup serves both the step and the refusal.
    int tecla;
    const char* painel;
    // When null, a refusal leaves the keyboard where it is, and ExecutaAtalho finds no kept field
    // to release through this table.
    const char* campo;
    const char* remedio;
};
// The rows are searched by key, so their order does not matter. F8 and F12 have no row: a step on
// either gets no panel from here, and DestacaAtalhos falls back to F12. F1 and F11 carry a panel
// only, so they can be lit but name no remedy.
constexpr TeclaDoPasso kTeclasDosPassos[] = {
    {teclas::F3, "pnlF3", nullptr, "Tecle F3 – LOTE"},
    {teclas::F2, "pnlF2", nullptr, "Leia o brinco ou tecle F2 – BRINCO"},
    {teclas::F1, "pnlF1", nullptr, nullptr},
    {teclas::F4, "pnlF4", "edtCracha", "Tecle F4 – CRACHÁ"},
    {teclas::F5, "pnlF5", "edtSexo", "Tecle F5 – SEXO"},
    {teclas::F6, "pnlF6", "edtIdade", "Tecle F6 – IDADE"},
    {teclas::F7, "pnlF7", "dblkRaca", "Tecle F7 – RAÇA"},
    {teclas::F9, "pnlF9", "DBLkGenero", "Tecle F9 – GÊNERO"},
    {teclas::F10, "pnlF10", "dblkCarimbo", "Tecle F10 – CARIMBO"},
    {teclas::F11, "pnlF11", nullptr, nullptr},
};

// The result points into the static table and is null for a key without a row, such as F8, F12 or
// the -1 that Enter leaves as the step. Callers have to test it before use.
const TeclaDoPasso* daTecla(int tecla) {
    for (const TeclaDoPasso& t : kTeclasDosPassos)
        if (t.tecla == tecla) return &t;
    return nullptr;
}

// The key of a step: steps 0 and 1 are the lot's and the ear tag's.
const TeclaDoPasso* teclaDoPasso(int passo) {
    // For example, step 0 gives the F3 row and step 1 the F2 row, while F6 passes through
    // unchanged and -1 ends as null.
    return daTecla(passo == 0 ? teclas::F3 : passo == 1 ? teclas::F2 : passo);
}

}  // namespace

// Takes a snapshot of the message line's text and colour, to be put back when the object goes out
// of scope. It is useful around a call to ExecutaAtalho, because DesativaCampos turns that line
// neutral on its way.
TF_PontoControleRastreabilidade1::MantemCorMensagem::MantemCorMensagem(
    TF_PontoControleRastreabilidade1& t)
    : tela(t), texto(t.tela["lblMensagem"].text), cor(t.tela["lblMensagem"].fontColor) {}

TF_PontoControleRastreabilidade1::MantemCorMensagem::~MantemCorMensagem() {
    ui::Control& m = tela.tela["lblMensagem"];
    // The colour returns only if the text is still the one saved. A message written in between
    // keeps its own colour, so a new neutral message does not turn red because the old one was.
    if (m.text == texto) m.fontColor = cor;
}

// The sound depends on comparing the new text and colour with what is on the line, so that test
// has to come before the assignments. Repeating the same red refusal is silent here, yet it still
// counts as new for the log.
void TF_PontoControleRastreabilidade1::Mensagem(const std::string& texto, ui::Rgb cor, bool sinal) {
    ui::Control& m = tela["lblMensagem"];
    // A refusal is heard as well as seen: the operator may be looking at the animal.
    if (sinal && cor == Vermelho && !texto.empty() && (texto != m.text || m.fontColor != cor))
        Sinal(true);
    m.text = texto;
    m.fontColor = cor;
    // RegistraMensagens reads this flag to log a message even when its text equals the last one
    // logged. Clearing the line resets it, so an empty message produces no entry.
    mensagemNova_ = !texto.empty();
}

// Gives an empty text for a key with no row or no remedy, so the result can go straight to the
// second line. LimpaRecusaResolvida compares that line with this same text to decide whether it
// may erase it.
std::string TF_PontoControleRastreabilidade1::RemedioDaRecusa(int tecla) {
    const TeclaDoPasso* t = daTecla(tecla);
    return t && t->remedio ? t->remedio : "";
}

// Shows a refusal with its remedy, logs the two as one entry and makes the remedy's key the
// current step. A null motivo skips the station status event, but the log entry is still written.
void TF_PontoControleRastreabilidade1::Recusa(const std::string& texto, int tecla,
                                              const char* motivo) {
    Mensagem(texto, Vermelho);
    if (motivo)
        statusEstacao_.Evento("RECUSA", motivo, texto, RegistroAbate.numeroBrinco.toText(),
                              dataAbate_);
    const std::string remedio = RemedioDaRecusa(tecla);
    MensagemTecnica(remedio, Vermelho, 11);
    sys::logEvent(sys::EventLevel::Warning,
                  {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                  texto + (remedio.empty() ? "" : " – " + remedio));
    // Marking both lines as already logged keeps RegistraMensagens, which runs at the end of
    // Protegido, from writing the same refusal again as two separate entries.
    mensagemRegistrada_ = texto;
    tecnicaRegistrada_ = remedio;
    mensagemNova_ = false;
    recusaMostrada_ = texto;
    teclaDaRecusa_ = tecla;
    const TeclaDoPasso* t = daTecla(tecla);
    // The field is only noted here; FocaCampoDaRecusa moves the keyboard once the event is
    // finished. Before an ear tag is read there is no animal to fill in, so no field is noted even
    // if the key has one.
    campoDaRecusa_ = t && t->campo && operacaoTela.leuBrinco ? t->campo : "";
    // This replaces the step that was refused. ExecutaAtalho looks at the step again after its
    // switch, so a refused step continues there under the remedy's key.
    operacaoTela.atalhoAcionado = tecla;
    DestacaAtalhos();
}

// Protegido calls this after the action, whether it succeeded or threw. While the screen is busy
// the noted field is kept, and a later event can still deliver it.
void TF_PontoControleRastreabilidade1::FocaCampoDaRecusa() {
    if (campoDaRecusa_.empty() || Ocupada()) return;
    // Emptied before the work starts, so a failure while loading the genders does not repeat the
    // attempt at the next key.
    const std::string campo = std::exchange(campoDaRecusa_, "");
    for (const auto& [c, painel] : kCampos) {
        if (campo != c) continue;
        // The gender list is filled by its key; focused for a refusal it has to offer the choices
        // too.
        if (campo == "DBLkGenero") CarregaGeneros();
        // DesativaCampos may have disabled both the field and its panel, so they are enabled
        // before the focus is moved.
        tela[c].enabled = true;
        tela[painel].enabled = true;
        Foca(c);
    }
}

// Plays the configured sound for a refusal or a confirmation and falls back to a beep when the
// setting is absent or empty, the file is not there, or playing it reports failure.
void TF_PontoControleRastreabilidade1::Sinal(bool recusa) {
    const auto arquivo = sys::setting(recusa ? "error_sound" : "confirm_sound").value_or("");
    // The overload taking an error code returns false on a file system error instead of throwing,
    // so an unreachable path ends in the beep and does not interrupt the message being shown.
    std::error_code erro;
    if (!arquivo.empty() && std::filesystem::exists(arquivo, erro) &&
        servicos_.dialogs.playSound(arquivo))
        return;
    servicos_.dialogs.beep();
}

// Only writes the line. RegistraMensagens later logs a non-empty text that differs from
// tecnicaRegistrada_, so callers that log the text themselves also set that member.
void TF_PontoControleRastreabilidade1::MensagemTecnica(const std::string& texto, ui::Rgb cor,
                                                       int tamanho) {
    ui::Control& m = tela["lblMensagemTecnica"];
    m.text = texto;
    m.fontColor = cor;
    m.fontSize = tamanho;
}

TF_PontoControleRastreabilidade1::AspectoDoResultado TF_PontoControleRastreabilidade1::AspectoDe(
    Banda desfecho) {
    namespace cores = ui::cores;
    // There is no default branch: Nenhum, or a value without a case, reaches the blank white look
    // at the end.
    switch (desfecho) {
        case Banda::Nenhum:
            break;
        case Banda::GravadoEX:
            return {"✔ EX GRAVADO SEQ ", cores::BandaEX, cores::LetraEX};
        case Banda::GravadoNE:
            return {"▲ NE GRAVADO SEQ ", cores::BandaNE, cores::Preto};
        case Banda::GravadoNR:
            return {"● NR GRAVADO SEQ ", cores::BandaNR, cores::Preto};
        case Banda::NaoGravado:
            return {"✖ NÃO GRAVADO", cores::BandaNaoGravado, Branco};
        case Banda::SemResposta:
            return {"? SEM RESPOSTA – F12", cores::BandaSemResposta, Branco};
    }
    return {"", Branco, cores::Preto};
}

// The number is added only for outcomes that Gravado accepts. With GravadoEX accepted and sequence
// 42, the text is "✔ EX GRAVADO SEQ 42"; the trailing space in the table separates the two.
std::string TF_PontoControleRastreabilidade1::TextoDoResultado(Banda desfecho,
                                                               const std::string& sequencia) {
    return std::string(AspectoDe(desfecho).texto) + (Gravado(desfecho) ? sequencia : "");
}

// The label and the panel behind it get the same background so they read as one band. The outcome
// is remembered as well as painted.
void TF_PontoControleRastreabilidade1::MostraResultado(Banda desfecho,
                                                       const std::string& sequencia) {
    const AspectoDoResultado a = AspectoDe(desfecho);
    ui::Control& banda = tela["lblResultado"];
    banda.text = TextoDoResultado(desfecho, sequencia);
    banda.color = a.fundo;
    banda.fontColor = a.letra;
    tela["pnlResultado"].color = a.fundo;
    resultadoMostrado_ = desfecho;
}

// Warns that the previous animal was left unrecorded when a different ear tag arrives. Reading the
// same tag again is not a loss: the method returns and the tag stays pending.
void TF_PontoControleRastreabilidade1::AvisaNaoGravado(const std::string& proximo) {
    if (brincoNaoGravado_.empty() || brincoNaoGravado_ == proximo) return;
    // This is a reference to the member, not a copy, so the member may be cleared only after the
    // last use of b.
    const std::string& b = brincoNaoGravado_;
    const std::string texto = "Brinco " + FimDoBrinco(b) + " não foi gravado";
    MensagemTecnica(texto, Vermelho, 11);
    // The screen line carries only what FimDoBrinco returns, while the log also gets the full
    // number, so the animal can be traced.
    sys::logEvent(sys::EventLevel::Warning, {tela["lblDescricaoLote"].text, ""},
                  texto + " (brinco " + b + "): outro animal foi lido antes da confirmação");
    // Already logged above with more detail; without this, RegistraMensagens would log the short
    // text too.
    tecnicaRegistrada_ = texto;
    brincoNaoGravado_.clear();
}

// Moves the keyboard and runs the leave and enter handling around the move. Leaving comes first
// because exit turns key preview on and enter turns it off for the input fields; the other way
// round, typed characters would go to the form.
void TF_PontoControleRastreabilidade1::Foca(const std::string& controle) {
    const std::string anterior = tela.focused();
    // A field disabled since it took the focus has lost the keyboard: focusing it
    // again is a new entry (emptied, key preview off), not a no-op.
    if (anterior == controle && !focoPerdido_) return;
    // Returning to the same field after it was disabled skips exit, so its validation on leaving
    // does not run, but enter still does.
    if (!anterior.empty() && anterior != controle) exit(anterior);
    focoPerdido_ = false;
    tela.setFocus(controle);
    enter(controle);
}

// The empty test comes first so that an empty vDIAOld cannot match a code that is itself empty. A
// true result makes the preparation steps keep the animal's fields on screen instead of clearing
// them.
bool TF_PontoControleRastreabilidade1::vDIAOldEhSigla() const {
    const auto& s = SiglaRastreabilidade;
    return !vDIAOld.empty() && (vDIAOld == s.NR || vDIAOld == s.SB || vDIAOld == s.SB_EX);
}

// Clears what is on screen, not RegistroAbate; callers that start a new lot or animal call
// LimpaDadosAnimal separately. The gender and stamp lists are left out of the reset. AtalhoF3
// passes false to keep the months label.
void TF_PontoControleRastreabilidade1::LimpaCamposAnimal(bool incluiMeses) {
    tela["edtCracha"].text = "?";
    tela["edtIdentificadorRFID"].text = "?";
    tela["edtSexo"].text = "";
    tela["edtIdade"].text = "";
    if (incluiMeses) tela["lblDescricaoIdadeMeses"].text = "";
    for (const char* lista : {"dblkRaca", "DBLkTipificacao", "DBLkQualidade"})
        tela[lista].itemIndex = -1;
    DesmarcaMotivos();
}

// Runs the step in operacaoTela.atalhoAcionado: disables the fields, lets the step open its own,
// then recomputes colours and the confirm button. A refusal raised by the step itself survives,
// because the noted field is cleared before the step and not after it.
void TF_PontoControleRastreabilidade1::ExecutaAtalho() {
    // A step run after a refusal decides the focus itself (a keyboard-read station goes
    // back to the ear tag after each F12).
    campoDaRecusa_.clear();
    // Done before the step because the log entry takes the lot label and sequence from the screen,
    // and steps 0 and 1 are about to reset the animal's data.
    FimDaDigitacaoDescartada();
    FechaListas();
    // This also notes whether the focused field is being disabled, which lets Foca enter that same
    // field again below.
    DesativaCampos();
    TOperacao& op = operacaoTela;
    // The operator's key on a kept field: what it shows from now on is chosen.
    if (const TeclaDoPasso* t = daTecla(op.atalhoAcionado); t && t->campo)
        mantidos_.erase(t->campo);
    // F1 and F11 have no field in the key table, so the lookup above does not release their lists.
    if (op.atalhoAcionado == teclas::F1) mantidos_.erase("DBLkTipificacao");
    if (op.atalhoAcionado == teclas::F11) mantidos_.erase("DBLkQualidade");
    // Enter arrives as -1 and F12 also lands in the default branch: neither opens a field. After
    // Enter the fields stay disabled and DestacaAtalhos lights F12 if the record can be confirmed.
    switch (op.atalhoAcionado) {
        case 0:
            PreparaNovoLote();
            break;
        case 1:
            PreparaNovoAnimal();
            break;
        case teclas::F1:
            // False means the step's row is hidden, so nothing was opened and the updates after
            // the switch are skipped. A refusal returns true and does go through them.
            if (!AtalhoF1()) return;
            break;
        case teclas::F2:
            AtalhoF2();
            break;
        case teclas::F3:
            AtalhoF3();
            break;
        case teclas::F4:
            AtalhoF4();
            break;
        case teclas::F5:
            AtalhoF5();
            break;
        case teclas::F9:
            if (!AtalhoF9()) return;
            break;
        // These keys share one method because they have the same precondition, an ear tag already
        // read.
        case teclas::F6:
        case teclas::F7:
        case teclas::F8:
        case teclas::F10:
        case teclas::F11:
            if (!AtalhoCampoDoAnimal()) return;
            break;
        default:
            break;
    }
    AtualizaCoresAnomalias();
    AtualizaBotaoConfirma();
    // Tested after the switch, with the colours and button already up to date. A step turned into
    // a refusal now holds the remedy's key and does not reach confirmation.
    if (op.atalhoAcionado == teclas::F12) btnConfirmaClick();
}

// Enabling precedes the focus because the preceding DesativaCampos left both controls disabled.
// Foca then runs enter, which hands the keys to the field.
void TF_PontoControleRastreabilidade1::HabilitaCampo(const char* campo, const char* painel) {
    tela[campo].enabled = true;
    tela[painel].enabled = true;
    Foca(campo);
}

// Step 0: drops the animal and the lot and waits for a lot to be chosen. The selection flag goes
// false, which makes F2 refuse until AtalhoF3 has succeeded.
void TF_PontoControleRastreabilidade1::PreparaNovoLote() {
    TOperacao& op = operacaoTela;
    op.leuCracha = false;
    LimpaDadosAnimal();
    LimpaTagRFID();
    // Only the step's value changes; AtalhoF3 does not run, since the switch has already chosen
    // its branch. The operator still has to press F3.
    op.atalhoAcionado = teclas::F3;
    op.selecionouLoteAbate = false;
    for (const char* l : {"lblDescricaoLote", "lblDescricaoQtd", "lblDescricaoDestino"})
        tela[l].text = "?";
    if (!vDIAOldEhSigla()) {
        tela["edtBrinco"].text = "?";
        LimpaCamposAnimal(true);
    }
}

// Step 1: clears the previous animal, refreshes the lot and its sequence number, then waits for
// the next ear tag with F2 as the current step.
void TF_PontoControleRastreabilidade1::PreparaNovoAnimal() {
    TOperacao& op = operacaoTela;
    op.leuCracha = false;
    Mensagem("");
    // Passing the current colour and size back empties the line without changing its look.
    MensagemTecnica("", tela["lblMensagemTecnica"].fontColor, tela["lblMensagemTecnica"].fontSize);
    LimpaDadosAnimal();
    tela["edtBrinco"].text = "?";
    tela["pnlAguardandoBrinco"].visible = true;
    if (!vDIAOldEhSigla()) LimpaCamposAnimal(true);
    // With the automatic sequence on, the schedule may bring in another lot here, so this precedes
    // the labels and the sequence number, which depend on the lot.
    if (!igual(Parametros.utilizaSeqLoteAutomatica, 1))
        AtualizaDadosLote();
    else
        SelecionaLoteEscala();
    AtualizaLabelsLote();
    // Right after a registration the next number is known, unless the schedule moved to
    // another lot.
    if (!proximaSequencia_.isNull() && loteProximaSequencia_ == RegistroAbate.idLoteAbate)
        MostraSequencia(proximaSequencia_);
    else
        CalculaSequenciaAbate();
    // A closed lot takes precedence over the waiting message, even if it is still selected:
    // AtualizaBotaoConfirma refuses to confirm on it as well.
    if (LoteEncerrado())
        Mensagem(mensagens::LoteEncerrado, Vermelho);
    else if (op.selecionouLoteAbate)
        Mensagem(mensagens::AguardandoLeituraBrinco, Neutra);
    op.leuCracha = false;
    op.atalhoAcionado = teclas::F2;
}

// The list is loaded before it gets the focus, so the operator has choices as soon as the field
// opens.
bool TF_PontoControleRastreabilidade1::AtalhoF1() {
    if (!tela["pnlLinhaTipificacaoQualidade"].visible) return false;
    if (operacaoTela.leuBrinco) {
        CarregaTipificacoes();
        tela["lblMensagemTecnica"].text = "";
        HabilitaCampo("DBLkTipificacao", "pnlTipificacao");
        AtualizaTipificacao();
    } else {
        Recusa(mensagens::LerBrincoAntes, teclas::F2);
    }
    return true;
}

// Entering the field empties it when no ear tag has been read, which also removes the "?"
// placeholder. A number already read stays visible.
void TF_PontoControleRastreabilidade1::AtalhoF2() {
    if (operacaoTela.selecionouLoteAbate) {
        tela["pnlAguardandoBrinco"].visible = false;
        HabilitaCampo("edtBrinco", "pnlBrinco");
    } else {
        Recusa(mensagens::SelecioneLote, teclas::F3);
    }
}

void TF_PontoControleRastreabilidade1::AtalhoF3() {
    TOperacao& op = operacaoTela;
    Mensagem("");
    tela["lblMensagemTecnica"].text = "";
    if (!igual(Parametros.utilizaSeqLoteAutomatica, 1)) {
        SelecionaLote();
    } else {
        SelecionaLoteEscala();
        Mensagem(mensagens::SequenciaEscala);
    }
    // With a reader type other than "L" the step moves on to the ear tag without focusing its
    // field, so the screen waits with key preview as it was. With "L" the step remains F3.
    if (op.selecionouLoteAbate && !igual(Parametros.tipo_leitor, "L")) {
        op.atalhoAcionado = teclas::F2;
        tela["pnlAguardandoBrinco"].visible = true;
        CalculaSequenciaAbate();
        tela["edtBrinco"].text = "?";
        if (!vDIAOldEhSigla()) LimpaCamposAnimal(false);
    }
    AtualizaLabelsLote();
    // The stamps depend on the lot, so the list is reloaded for the lot now in force. The chosen
    // one is then cleared, even if the lot did not change, and has to be given again.
    if (!RegistroAbate.idLoteAbate.isNull()) CarregaCarimbos(RegistroAbate.idLoteAbate);
    RegistroAbate.id_recebimento_gado = Value();
}

// The reading point decides first, then the identification method. Outside point 1 no badge is
// read here: method "C" shows a notice and other methods a message. At point 1, "E" only shows a
// message and "C" opens the badge field; another method does nothing.
void TF_PontoControleRastreabilidade1::AtalhoF4() {
    TOperacao& op = operacaoTela;
    const bool pontoUm = igual(Parametros.pontoLeituraCracha, 1);
    const bool cracha = igual(Parametros.metodoIdentificaAnimalAbate, "C");
    if (!pontoUm && !cracha) {
        Mensagem(mensagens::EtiquetaNoSegundoPonto);
    } else if (!pontoUm) {
        lookup::MostraAviso(servicos_.dialogs, mensagens::CrachaNoSegundoPonto, 15, false);
        if (op.leuBrinco) {
            // Changes the step without running AtalhoF5, so the F5 key lights up but the sex is
            // not toggled.
            op.atalhoAcionado = teclas::F5;
        } else {
            Recusa(mensagens::LerBrincoAntesSemEspaco, teclas::F2);
        }
    } else if (igual(Parametros.metodoIdentificaAnimalAbate, "E")) {
        Mensagem(mensagens::EtiquetaAoConfirmar);
    } else if (cracha) {
        if (op.leuBrinco) {
            HabilitaCampo("edtCracha", "pnlCracha");
        } else {
            Recusa(mensagens::LerBrincoAntesSemEspaco, teclas::F2);
        }
    }
}

void TF_PontoControleRastreabilidade1::AtalhoF5() {
    if (operacaoTela.leuBrinco) {
        HabilitaCampo("edtSexo", "pnlSexo");
        // Each press switches the sex: "F" becomes "M", and anything else, including a sex not yet
        // given, becomes "F". Starting from empty, three presses give F, M, F.
        RegistroAbate.sexo.value = RegistroAbate.sexo.value == Value("F") ? Value("M") : Value("F");
        tela["edtSexo"].text = RegistroAbate.sexo.value.toText();
        ValidaSexo();
    } else {
        // The step stays on F5, as it always has; the ear tag is the remedy.
        Recusa(mensagens::LerBrincoAntes, teclas::F2);
        operacaoTela.atalhoAcionado = teclas::F5;
        DestacaAtalhos();
    }
}

// The age is checked before the ear tag, so with both lacking the operator is sent to F6 first.
// The genders are loaded only once a registered age is present.
bool TF_PontoControleRastreabilidade1::AtalhoF9() {
    if (!tela["pnlLinhaGeneroCarimbo"].visible || !tela["pnlGeneroContainer"].visible) return false;
    if (tela["edtIdade"].text.empty()) {
        Recusa(mensagens::InformarIdadeAntes, teclas::F6);
    } else if (!IdadeCadastrada()) {
        Recusa(mensagens::IdadeNaoCadastrada, teclas::F6);
    } else if (operacaoTela.leuBrinco) {
        CarregaGeneros();
        tela["lblMensagemTecnica"].text = "";
        HabilitaCampo("DBLkGenero", "pnlGenero");
        AtualizaEspecie();
    } else {
        Recusa(mensagens::LerBrincoAntes, teclas::F2);
    }
    return true;
}

bool TF_PontoControleRastreabilidade1::AtalhoCampoDoAnimal() {
    const TOperacao& op = operacaoTela;
    // Hidden rows are tested before the ear tag, so a key that this station does not offer is
    // ignored instead of being answered with a refusal.
    if (op.atalhoAcionado == teclas::F10 &&
        (!tela["pnlLinhaGeneroCarimbo"].visible || !tela["pnlCarimboContainer"].visible))
        return false;
    if (op.atalhoAcionado == teclas::F11 && !tela["pnlLinhaTipificacaoQualidade"].visible)
        return false;
    if (!op.leuBrinco) {
        Recusa(mensagens::LerBrincoAntes, teclas::F2);
        return true;
    }
    if (op.atalhoAcionado == teclas::F6) {
        HabilitaCampo("edtIdade", "pnlIdade");
        ValidaIdade();
    } else if (op.atalhoAcionado == teclas::F7) {
        HabilitaCampo("dblkRaca", "pnlRaca");
        ValidaRaca();
    } else if (op.atalhoAcionado == teclas::F8) {
        AtalhoF8();
    } else if (op.atalhoAcionado == teclas::F10) {
        // The last branch is F11 by elimination. A key added to the shared cases in ExecutaAtalho
        // needs a branch of its own before it, or it would open the quality list.
        AtalhoF10();
    } else {
        CarregaQualidades();
        tela["lblMensagemTecnica"].text = "";
        HabilitaCampo("DBLkQualidade", "pnlQualidade");
        AtualizaQualidade();
    }
    return true;
}

// Starts the choice of reasons afresh: the flag goes false and the ticks are removed. Leaving the
// list sets the flag again if at least one item is ticked.
void TF_PontoControleRastreabilidade1::AtalhoF8() {
    RegistroAbate.anomalias.desclassificadoCanaleta = false;
    PreencheMotivos();
    HabilitaCampo("dblkDesclassificacao", "pnlDesclassificacao");
    ui::Control& lista = tela["dblkDesclassificacao"];
    lista.droppedDown = !lista.droppedDown;
    DesmarcaMotivos();
    MarcaDesclassificacaoCalha();
}

void TF_PontoControleRastreabilidade1::AtalhoF10() {
    ui::Control& carimbo = tela["dblkCarimbo"];
    carimbo.enabled = true;
    tela["pnlCarimbo"].enabled = true;
    // A single stamp leaves nothing to choose, so it is selected at once. With none or several,
    // the index stays as it was and the operator decides.
    if (carimbo.items.size() == 1) {
        carimbo.itemIndex = 0;
        AtualizaCarimbo();
        tela.keyPreview = true;
    }
    Foca("dblkCarimbo");
    AtualizaCarimbo();
}

namespace {
// A key lit (the one to press: pale yellow, black) or not (dark grey, white).
void PintaTecla(ui::Control& tecla, bool acesa) {
    tecla.color = acesa ? Destaque : ui::cores::CinzaEscuro;
    tecla.fontColor = acesa ? ui::cores::Preto : Branco;
}
}  // namespace

// Repaints the keys from the current state: first dark, then the step's key, the key that mends a
// visible refusal, and the wider set once the animal can be confirmed. The dark pass has to come
// first or it would erase the others.
void TF_PontoControleRastreabilidade1::DestacaAtalhos() {
    for (const char* t : {"pnlF3", "pnlF2", "pnlF4", "pnlF5", "pnlF6", "pnlF7", "pnlF12", "pnlF9"})
        PintaTecla(tela[t], false);
    auto painel = [](int passo) -> const char* {
        const TeclaDoPasso* t = teclaDoPasso(passo);
        return t ? t->painel : nullptr;
    };
    const int passo = operacaoTela.atalhoAcionado;
    const char* atual = painel(passo);
    // Covers steps without a panel in the table. After Enter the step is -1, so F12 lights if the
    // confirm button is enabled and no key lights if it is not.
    if (!atual && (passo == teclas::F12 || tela["btnConfirma"].enabled)) atual = "pnlF12";
    if (atual) PintaTecla(tela[atual], true);
    // The key that mends the refusal on screen, wherever the step went since.
    const ui::Control& mensagem = std::as_const(tela)["lblMensagem"];
    // The match is on the text, so the key stops being lit for the refusal as soon as another
    // message replaces it; nobody has to reset teclaDaRecusa_.
    if (const char* recusa = painel(teclaDaRecusa_);
        recusa && !recusaMostrada_.empty() && mensagem.text == recusaMostrada_)
        PintaTecla(tela[recusa], true);
    const TOperacao& op = operacaoTela;
    const bool cracha = !igual(Parametros.pontoLeituraCracha, 1) || op.leuCracha;
    // A tag reading error holds things back only at a station that uses the RFID reader.
    const bool rfid = !leitores.UsaRFID() || !op.erroLeituraRFID;
    if (op.selecionouLoteAbate && op.leuBrinco && !LoteEncerrado() && cracha && rfid) {
        for (const char* t : {"pnlF12", "pnlF5", "pnlF6", "pnlF7", "pnlF9", "pnlF1", "pnlF11"})
            PintaTecla(tela[t], true);
    }
}

// Both colours are set in either case, so a field that has been corrected loses its red without a
// separate reset.
void TF_PontoControleRastreabilidade1::PintaCampo(const char* campo, const char* painel,
                                                  bool reprovado) {
    for (const char* nome : {campo, painel}) {
        tela[nome].color = reprovado ? Vermelho : FaceBotao;
        tela[nome].fontColor = reprovado ? Branco : Azul;
    }
}

// Restores the red that DesativaCampos wiped at the start of the step. LimpaRecusaResolvida reads
// these colours on the sex and age fields to withdraw the OK message, so changing the colour here
// affects that test too.
void TF_PontoControleRastreabilidade1::AtualizaCoresAnomalias() {
    const TAnomalia& a = RegistroAbate.anomalias;
    PintaCampo("edtBrinco", "pnlBrinco", reprova(a.DIA));
    PintaCampo("edtSexo", "pnlSexo", reprova(a.sexo) || reprova(a.sexoRecebimento));
    PintaCampo("edtIdade", "pnlIdade", reprova(a.idade) || reprova(a.cronologia));
    PintaCampo("dblkRaca", "pnlRaca", reprova(a.raca));
    PintaCampo("dblkDesclassificacao", "pnlDesclassificacao", a.desclassificadoCanaleta);
    MarcaMantidos();
    // A field that turns red says why on the second line, unless that line holds
    // something else the operator must read first.
    std::string porque;
    // The names are joined in this order: if sex and breed fail, the line reads "Animal
    // desclassificado por SEXO, RAÇA". The ear tag and the ticked reasons colour their fields but
    // add nothing to the text.
    for (const auto& [reprovado, nome] :
         {std::pair{reprova(a.sexo), "SEXO"},
          {reprova(a.sexoRecebimento), "SEXO (acima do recebido no lote)"},
          {reprova(a.idade), "IDADE"},
          {reprova(a.cronologia), "CRONOLOGIA"},
          {reprova(a.raca), "RAÇA"}})
        if (reprovado) porque += (porque.empty() ? "" : ", ") + std::string(nome);
    const std::string texto = porque.empty() ? "" : "Animal desclassificado por " + porque;
    if (texto == desclassificacaoMostrada_) return;
    ui::Control& tecnica = tela["lblMensagemTecnica"];
    // The line may be overwritten if it is empty or still holds the previous reason; a remedy or
    // another warning stays. When no reason is left, the same rule erases the old one.
    const bool nossa = tecnica.text.empty() || tecnica.text == desclassificacaoMostrada_;
    if (nossa) MensagemTecnica(texto, Neutra, 11);
    // Remembered even when the line was occupied, so the same reason is not tried again until it
    // changes.
    desclassificacaoMostrada_ = texto;
}

// Brings the screen to a neutral state before each step, including row visibility, which AtalhoF1
// and AtalhoCampoDoAnimal then test. The focus is examined first, while the fields have not yet
// been disabled.
void TF_PontoControleRastreabilidade1::DesativaCampos() {
    for (const auto& [campo, painel] : kCampos)
        if (tela.focused() == campo) focoPerdido_ = true;
    for (const char* t : kTeclas) PintaTecla(tela[t], false);
    tela["pnlLote"].enabled = false;
    tela["pnlLote"].color = FaceBotao;
    for (const auto& [campo, painel] : kCampos) {
        for (const char* nome : {campo, painel}) {
            tela[nome].color = FaceBotao;
            tela[nome].fontColor = Azul;
            tela[nome].enabled = false;
        }
    }
    tela["pnlAguardandoBrinco"].visible = false;
    // A red message turns neutral here while its text stays. MantemCorMensagem exists to carry the
    // colour across this line.
    tela["lblMensagem"].fontColor = Neutra;
    // Only the panel is enabled again at reading point 1; the badge field itself stays disabled
    // until F4 opens it.
    tela["pnlCracha"].enabled = igual(Parametros.pontoLeituraCracha, 1);
    tela["pnlExecPontoCtrl2"].visible = igual(Parametros.pontoLeituraCracha, 2);
    const bool tipificacao = igual(Parametros.NaoAlteraClassifPontoAnt, 1);
    tela["pnlLinhaTipificacaoQualidade"].visible = tipificacao;
    // The 2 is the same gap EmpilhaLinhas leaves between rows. AjustaLayoutTela uses the same
    // formula, so the two must change together or the height would jump at the first step.
    tela.height = (tipificacao ? 746 : 668) + kAlturaResultado + 2 + kAlturaStatus;
    EmpilhaLinhas();
}

// Requires a lot that is selected and open, an ear tag read and no pending RFID error; the badge
// counts only at point 1 with method "C". The button is set before the keys are painted because
// DestacaAtalhos reads its state.
void TF_PontoControleRastreabilidade1::AtualizaBotaoConfirma() {
    const TOperacao& op = operacaoTela;
    bool pode = !op.erroLeituraRFID && op.selecionouLoteAbate && op.leuBrinco && !LoteEncerrado();
    if (igual(Parametros.pontoLeituraCracha, 1) &&
        igual(Parametros.metodoIdentificaAnimalAbate, "C"))
        pode = pode && op.leuCracha;
    tela["btnConfirma"].enabled = pode;
    DestacaAtalhos();
}

// Places the visible rows one under another with a gap of 2, anchored at the first row's top;
// hidden ones take no room. From top 10 with visible heights 40 and 30, the rows land at 10 and 52
// and topo ends at 84.
void TF_PontoControleRastreabilidade1::EmpilhaLinhas() {
    int topo = tela["pnlLinhaLote"].top;
    for (const char* linha : kLinhas) {
        ui::Control& c = tela[linha];
        if (!c.visible) continue;
        c.top = topo;
        topo += c.height + 2;
    }
    // The day grid ends with the last row: its last lines and its scroll bar stay in sight.
    ui::Control& quadro = tela["pnlSequenciasGeradas"];
    // The gap added after the last row is taken off. In the same example the rows end at 82, so a
    // grid panel whose top is 10 becomes 72 high.
    quadro.height = topo - 2 - quadro.top;
    tela["grdSequenciasGeradas"].height = quadro.height - tela["grdSequenciasGeradas"].top;
}

// Adapts the layout to the station's parameters. Widths are increased relative to their current
// values, so this has to run once per screen: a second call would widen the same controls again.
void TF_PontoControleRastreabilidade1::AjustaLayoutTela() {
    const bool genero = igual(Parametros.informa_genero_primeiro_ponto, 1);
    const bool veiculo = igual(Parametros.informar_veiculo_ponto1, 1);
    ui::Control& linha = tela["pnlLinhaGeneroCarimbo"];
    ui::Control& especie = tela["pnlGeneroContainer"];
    ui::Control& carimbo = tela["pnlCarimboContainer"];
    if (!veiculo && !genero) {
        linha.visible = false;
        tela.height = vAlturaForm - linha.height;
    } else if (!igual(Parametros.informa_genero_primeiro_ponto, 0)) {
        // Without the stamp the gender takes over its space. If the stamp container is 200 wide,
        // the gender list and panel grow by 200 and their container by 210.
        if (igual(Parametros.informar_veiculo_ponto1, 0)) {
            carimbo.visible = false;
            tela["DBLkGenero"].width += carimbo.width;
            tela["pnlGenero"].width += carimbo.width;
            especie.width += carimbo.width + 10;
        }
    } else {
        especie.visible = false;
        const int largura = especie.width;
        // With the gender hidden, the stamp moves left to line up with the breed row: its key
        // under F7 and its panel under the breed's.
        carimbo.left = tela["pnlLinhaRaca"].left + tela["pnlF7"].left;
        tela["pnlF10"].left = 0;
        tela["pnlCarimbo"].left = tela["pnlRaca"].left;
        tela["lblCarimbo"].left = tela["pnlRaca"].left;
        // The stamp absorbs the hidden container's width. For a width of 300 the panel and
        // container grow by 303 and the list inside by 293.
        tela["pnlCarimbo"].width += largura + 3;
        tela["dblkCarimbo"].width += largura - 7;
        carimbo.width += largura + 3;
    }

    // A leftover error would keep the confirm button disabled, so the screen starts without one.
    operacaoTela.erroLeituraRFID = false;
    const bool rfid = leitores.UsaRFID();
    tela["pnlIdentificadorRFIDContainer"].visible = rfid;
    tela["btnLeitorRFID"].visible = rfid;
    tela["btnLeitorRFID"].enabled = rfid;
    tela["ComLedRFID"].visible = rfid;
    // Without the reader its container is hidden, and the badge controls and the second-point
    // panel are widened equally to use the space.
    if (!rfid) {
        tela["pnlCracha"].width += 128;
        tela["edtCracha"].width += 128;
        tela["pnlExecPontoCtrl2"].width += 128;
    }

    const bool tipificacao = igual(Parametros.NaoAlteraClassifPontoAnt, 1);
    tela["pnlLinhaTipificacaoQualidade"].visible = tipificacao;
    tela.height = (tipificacao ? 746 : 668) + kAlturaResultado + 2 + kAlturaStatus;
    // Runs after the visibility choices above, since only visible rows are given a position.
    EmpilhaLinhas();
}

}  // namespace controlpoint
