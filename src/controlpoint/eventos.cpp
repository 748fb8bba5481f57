// The operator's events on the screen's fields. Key preview lets the screen see keys
// before the field; the fields switch it off while they have the focus so typed
// characters reach them.

#include <utility>

#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "platform/sys/encoding.h"
#include "platform/sys/station_log.h"

namespace controlpoint {

namespace teclas = ui::teclas;

namespace {

// The keys that end a field: Enter accepts it, and a function key accepts it and asks for another
// step. The field handlers leave every other key to normal typing.
bool enterOuFuncao(int key) {
    return key == teclas::Enter || (key >= teclas::F1 && key <= teclas::F12);
}
bool seta(int key) {
    return key >= 37 && key <= 40;
}

// `ehCombo` compares these names exactly, mixed capitals included. The chains in `enter`,
// `keyPress` and `TeclaCombo` name the first four and take the quality list as their last `else`,
// so a name added here without a branch of its own there would be treated as the quality list.
constexpr const char* kCombos[] = {"dblkRaca", "DBLkGenero", "dblkCarimbo", "DBLkTipificacao",
                                   "DBLkQualidade"};

bool ehCombo(const std::string& controle) {
    for (const char* c : kCombos)
        if (controle == c) return true;
    return false;
}

}  // namespace

void TF_PontoControleRastreabilidade1::Protegido(const std::function<void()>& acao) {
    try {
        acao();
    } catch (const LeituraAbandonada&) {
        // The notice has been shown; the reading ends here, as the operator expects.
    } catch (const db::ConnectionLost& e) {
        // No box to dismiss: the line names what failed (the file, the disk, a lock, the
        // server), and the screen reconnects by itself. The log tells the outage once, and
        // again when its kind changes, not at every key while it lasts.
        servicos_.db.rollback();
        Mensagem(db::describeFailure(e), ui::cores::Vermelho);
        MensagemTecnica(std::string(mensagens::MensagemTecnica) + e.reason(), ui::cores::Neutra,
                        11);
        if (servicos_.db.noticeLoss(e.failure()))
            sys::logEvent(sys::EventLevel::Error,
                          {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                          e.what());
        mensagemRegistrada_ = tela["lblMensagem"].text;
        tecnicaRegistrada_ = tela["lblMensagemTecnica"].text;
        mensagemNova_ = false;
    } catch (const std::exception& e) {
        sys::logEvent(sys::EventLevel::Error,
                      {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                      e.what());
        // The box is read by the operator: in Portuguese, whatever the engine said.
        servicos_.dialogs.warning(db::describeError(e));
    }
    if (!leituraNaoConferida_.empty()) {
        // The failure is on the message line; the second line says the reading is gone.
        const std::string registro = std::exchange(leituraNaoConferida_, "");
        MensagemTecnica(brincoNaoAceito_, ui::cores::Vermelho, 11);
        sys::logEvent(sys::EventLevel::Warning, {tela["lblDescricaoLote"].text, ""}, registro);
        tecnicaRegistrada_ = brincoNaoAceito_;
    }
    try {
        FocaCampoDaRecusa();
    } catch (const std::exception& e) {
        // The refusal is on screen already; only the list of genders failed to load.
        sys::logEvent(sys::EventLevel::Error,
                      {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                      e.what());
    }
    LimpaRecusaResolvida();
    RegistraMensagens();
    AtualizaStatus();
}

// Recognises a refusal by its text alone, so a refusal shown with any other wording than these
// constants is not cleared here. The second half watches the "ear tag OK" line and withdraws it
// when a later entry disqualifies the animal.
void TF_PontoControleRastreabilidade1::LimpaRecusaResolvida() {
    const std::string& atual = std::as_const(tela)["lblMensagem"].text;
    const TRegistroAbate& r = RegistroAbate;
    const TOperacao& op = operacaoTela;
    // Each "inform X" refusal, and whether X has been given since.
    const std::pair<const char*, bool> resolvidas[] = {
        {mensagens::SelecioneLoteConfirmar, op.selecionouLoteAbate},
        {mensagens::InformeBrincoConfirmar,
         op.leuBrinco && aparado(r.numeroBrinco.toText()).size() >= 2},
        {mensagens::InformeSexoConfirmar, !r.sexo.value.toText().empty()},
        {mensagens::InformeIdadeConfirmar, !r.idade.idFaixa.isNull()},
        {mensagens::InformeRacaConfirmar, !r.raca.idRaca.isNull()},
        {mensagens::InformeGeneroConfirmar, !r.especie.idEspecieGado.isNull()},
        {mensagens::InformeCarimboConfirmar, !r.id_recebimento_gado.isNull()},
    };
    // The line holds one text at a time, so the first resolved match ends the work. An ear tag
    // counts as given only when it was read and has at least two characters after trimming.
    for (const auto& [texto, resolvida] : resolvidas) {
        if (atual != texto || !resolvida) continue;
        Mensagem("");
        // The remedy goes with the refusal it mended, and its key goes dark.
        if (std::as_const(tela)["lblMensagemTecnica"].text == RemedioDaRecusa(teclaDaRecusa_))
            tela["lblMensagemTecnica"].text = "";
        // Has to follow the clearing of the message, because the refusal's key is lit only while
        // the refusal's text is still on the line.
        DestacaAtalhos();
        return;
    }
    // Any other text drops the remembered values, so the next OK starts from the sex and age shown
    // at that time.
    if (atual != mensagens::BrincoOk) {
        camposDoBrincoOk_.reset();
        return;
    }
    const ui::Control& sexo = std::as_const(tela)["edtSexo"];
    const ui::Control& idade = std::as_const(tela)["edtIdade"];
    // The first pass after an OK only remembers sex and age. Say they were "F" and "30": if the
    // age later reads "20" and its field is red, the text differs from the remembered one and the
    // OK is withdrawn. A field already red with its text unchanged does not withdraw it.
    if (!camposDoBrincoOk_) {
        camposDoBrincoOk_.emplace(sexo.text, idade.text);
        return;
    }
    // A sex or age typed after the reading that turns its field red: the animal is
    // no longer OK, so the line stops saying it.
    const bool sexoReprovado =
        sexo.text != camposDoBrincoOk_->first && sexo.color == ui::cores::Vermelho;
    const bool idadeReprovada =
        idade.text != camposDoBrincoOk_->second && idade.color == ui::cores::Vermelho;
    if (sexoReprovado || idadeReprovada) Mensagem("");
}

// Logs what the two message lines show, once per showing. The same refusal twice in a row has an
// unchanged text, but `Mensagem` sets `mensagemNova_` each time, so the second is logged too.
// Callers that write their own log entry set the three fields at the end themselves to keep this
// quiet.
void TF_PontoControleRastreabilidade1::RegistraMensagens() {
    const ui::Control& mensagem = tela["lblMensagem"];
    const ui::Control& tecnica = tela["lblMensagemTecnica"];
    if (mensagem.text == mensagemRegistrada_ && tecnica.text == tecnicaRegistrada_ &&
        !mensagemNova_)
        return;
    const sys::EventContext onde{tela["lblDescricaoLote"].text,
                                 RegistroAbate.sequenciaAbate.toText()};
    // A refusal said again is a new refusal: it is logged again.
    if ((mensagem.text != mensagemRegistrada_ || mensagemNova_) && !mensagem.text.empty()) {
        // Red refuses: the plant wants refusals apart from the ordinary flow.
        const bool recusa = mensagem.fontColor == ui::cores::Vermelho;
        sys::logEvent(recusa ? sys::EventLevel::Warning : sys::EventLevel::Info, onde,
                      mensagem.text);
    }
    // The technical line has no "new" mark: repeated with the same text it is not logged again,
    // even when the refusal above it is.
    if (tecnica.text != tecnicaRegistrada_ && !tecnica.text.empty())
        sys::logEvent(sys::EventLevel::Warning, onde, tecnica.text);
    // Empty texts are remembered as well, so a text that is cleared and comes back counts as
    // changed.
    mensagemRegistrada_ = mensagem.text;
    tecnicaRegistrada_ = tecnica.text;
    mensagemNova_ = false;
}

void TF_PontoControleRastreabilidade1::keyDown(const std::string& control, int& key,
                                               ui::Modifiers modifiers) {
    if (Ocupada()) {
        // An F12 (or any key) now would start over on a registration still open.
        key = 0;
        RecusaDuranteEnvio();
        return;
    }
    // A run of keys not taken ends with the reader's Enter, or with any other key.
    if (key < ' ' || key >= teclas::F1 || seta(key)) FimDaDigitacaoDescartada();
    Protegido([&] {
        // With no field focused the form itself gets the key, key preview or not; the
        // reprint's sequence is the form's own field.
        if (control == "edtSequenciaAbate" && key == teclas::Escape) return CancelaReimpressao();
        if (tela.keyPreview || control.empty() || control == "edtSequenciaAbate") {
            FormKeyDown(key, modifiers);
            if (key == 0) return;
        }
        if (control == "edtBrinco")
            edtBrincoKeyDown(key);
        else if (control == "edtCracha")
            edtCrachaKeyDown(key);
        else if (control == "edtSexo")
            edtSexoKeyDown(key);
        else if (control == "edtIdade")
            edtIdadeKeyDown(key);
        else if (control == "dblkDesclassificacao")
            dblkDesclassificacaoKeyDown(key);
        else if (control == "edtIdentificadorRFID")
            edtIdentificadorRFIDKeyDown(key);
        else if (ehCombo(control))
            TeclaCombo(control, key);
    });
}

void TF_PontoControleRastreabilidade1::keyPress(const std::string& control, char32_t& character) {
    if (Ocupada()) {
        character = 0;
        return;
    }
    Protegido([&] {
        if (tela.keyPreview || control.empty()) {
            FormKeyPress(character);
            if (character == 0) return;
            // Typed with no field to take it (the screen waits for a reader): heard, not lost
            // unseen.
            if (control.empty() && character >= U' ') {
                DigitacaoDescartada(character, "sem campo aberto");
                character = 0;
                return;
            }
        }
        if (control == "edtSexo")
            edtSexoKeyPress(character);
        else if (control == "edtIdade")
            edtIdadeKeyPress(character);
        else if (ehCombo(control) && character >= 32) {
            std::string* pesquisa = control == "dblkRaca"          ? &pesquisaRaca
                                    : control == "DBLkGenero"      ? &pesquisaGenero
                                    : control == "dblkCarimbo"     ? &pesquisaCarimbo
                                    : control == "DBLkTipificacao" ? &pesquisaTipificacao
                                                                   : &pesquisaQualidade;
            if (!PesquisaIncremental(control.c_str(), *pesquisa, character))
                DigitacaoDescartada(character, "não está na lista " + NomeDaLista(control));
            character = 0;
        }
    });
}

std::string TF_PontoControleRastreabilidade1::NomeDaLista(const std::string& combo) {
    return combo == "dblkRaca"          ? "Raça (F7)"
           : combo == "DBLkGenero"      ? "Gênero (F9)"
           : combo == "dblkCarimbo"     ? "Carimbo (F10)"
           : combo == "DBLkTipificacao" ? "Tipificação (F1)"
                                        : "Qualidade (F11)";
}

std::string TF_PontoControleRastreabilidade1::TextoDescartado() const {
    return "Digitado \"" + digitadoDescartado_ + "\" " + ondeDescartado_ +
           ": descartado – para um brinco tecle F2 e leia de novo";
}

void TF_PontoControleRastreabilidade1::DigitacaoDescartada(char32_t caractere,
                                                           const std::string& onde) {
    if (caractere < U' ') return;
    if (!digitadoDescartado_.empty() && onde != ondeDescartado_) FimDaDigitacaoDescartada();
    const bool primeiro = digitadoDescartado_.empty();
    ondeDescartado_ = onde;
    digitadoDescartado_ += sys::codePointToUtf8(caractere);
    // Heard once per run of keys, seen as it grows, logged whole when it ends.
    if (primeiro) servicos_.dialogs.beep();
    MensagemTecnica(TextoDescartado(), ui::cores::Vermelho, 11);
    tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
}

void TF_PontoControleRastreabilidade1::FimDaDigitacaoDescartada() {
    if (digitadoDescartado_.empty()) return;
    sys::logEvent(sys::EventLevel::Warning,
                  {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                  TextoDescartado());
    digitadoDescartado_.clear();
}

void TF_PontoControleRastreabilidade1::enter(const std::string& control) {
    // The focus moves under work too (the screen itself moves it): which keys the
    // screen sees first must follow it, or the next field's Enter never reaches the form.
    if (Ocupada()) return ProvisaoDeTeclas(control, true);
    Protegido([&] {
        if (control == "edtBrinco") {
            tela.keyPreview = false;
            if (!operacaoTela.leuBrinco) tela["edtBrinco"].text = "";
        } else if (control == "edtCracha") {
            tela["edtCracha"].text = "";
            tela.keyPreview = false;
            operacaoTela.atalhoAcionado = teclas::F4;
            DestacaAtalhos();
        } else if (control == "edtSexo" || control == "edtIdade" ||
                   control == "dblkDesclassificacao" || control == "edtIdentificadorRFID") {
            tela.keyPreview = false;
        } else if (ehCombo(control)) {
            tela.keyPreview = false;
            if (control == "dblkRaca")
                pesquisaRaca.clear();
            else if (control == "DBLkGenero")
                pesquisaGenero.clear();
            else if (control == "dblkCarimbo")
                pesquisaCarimbo.clear();
            else if (control == "DBLkTipificacao")
                pesquisaTipificacao.clear();
            else
                pesquisaQualidade.clear();
        }
    });
}

void TF_PontoControleRastreabilidade1::exit(const std::string& control) {
    if (Ocupada()) return ProvisaoDeTeclas(control, false);
    Protegido([&] {
        if (control == "edtBrinco" || control == "edtCracha" || control == "edtIdentificadorRFID" ||
            control == "dblkCarimbo") {
            tela.keyPreview = true;
        } else if (control == "edtSexo") {
            tela.keyPreview = true;
            if (ModoAutomatico()) ValidaSexo();
        } else if (control == "edtIdade") {
            tela.keyPreview = true;
            if (ModoAutomatico())
                ValidaIdade();
            else
                BuscaFaixaIdade();
        } else if (control == "dblkRaca") {
            tela.keyPreview = true;
            CopiaRaca();
        } else if (control == "DBLkTipificacao") {
            tela.keyPreview = true;
            CopiaTipificacao();
        } else if (control == "DBLkQualidade") {
            tela.keyPreview = true;
            CopiaQualidade();
        } else if (control == "DBLkGenero") {
            tela.keyPreview = true;
            ValidaIdadeGenero();
        } else if (control == "dblkDesclassificacao") {
            tela.keyPreview = true;
            bool algum = false;
            for (const ui::ListItem& item : tela["dblkDesclassificacao"].items)
                algum = algum || item.checked;
            RegistroAbate.anomalias.desclassificadoCanaleta = algum;
        }
    });
}

void TF_PontoControleRastreabilidade1::ProvisaoDeTeclas(const std::string& control, bool entrou) {
    // The fields that take their own keys while they have the focus.
    const bool proprio = control == "edtBrinco" || control == "edtCracha" || control == "edtSexo" ||
                         control == "edtIdade" || control == "dblkDesclassificacao" ||
                         control == "edtIdentificadorRFID" || ehCombo(control);
    if (proprio) tela.keyPreview = !entrou;
}

// An edited ear tag or badge no longer counts as read. That is what makes the next Enter or
// function key in the field run `ValidaDigitacao`.
void TF_PontoControleRastreabilidade1::change(const std::string& control) {
    if (Ocupada()) return;
    if (control == "edtBrinco")
        operacaoTela.leuBrinco = false;
    else if (control == "edtCracha")
        operacaoTela.leuCracha = false;
}

void TF_PontoControleRastreabilidade1::click(const std::string& control) {
    if (Ocupada()) return RecusaDuranteEnvio();
    // A tool-bar key reaches only a button the operator could click.
    if (tela.has(control) && (!tela[control].visible || !tela[control].enabled))
        return servicos_.dialogs.beep();
    Protegido([&] {
        if (control == "B_Sair" || control == "Sair1")
            tela.close(ui::resultado::Cancel);
        else if (control == "btnConfirma")
            btnConfirmaClick();
        else if (control == "B_Impressora")
            B_ImpressoraClick();
        else if (control == "SpeedButton2")
            B_SegundaViaClick();
        else if (control == "B_UltimaEtiqueta")
            B_UltimaEtiquetaClick();
        else if (control == "SpeedButton1")
            B_PortaClick();
        else if (control == "B_CarregarGRF")
            B_CarregarGRFClick();
        else if (control == "btnLeitorRFID")
            btnLeitorRFIDClick();
    });
}

// A closed list forgets its search text, so the next search starts from its first letter. The
// reasons list takes the focus back only while enabled, since a step change may have switched it
// off.
void TF_PontoControleRastreabilidade1::closeUp(const std::string& control) {
    if (Ocupada()) return;
    if (control == "dblkRaca")
        pesquisaRaca.clear();
    else if (control == "DBLkGenero")
        pesquisaGenero.clear();
    else if (control == "dblkCarimbo")
        pesquisaCarimbo.clear();
    else if (control == "DBLkTipificacao")
        pesquisaTipificacao.clear();
    else if (control == "DBLkQualidade")
        pesquisaQualidade.clear();
    else if (control == "dblkDesclassificacao" && tela["dblkDesclassificacao"].enabled)
        tela.setFocus(control);
}

void TF_PontoControleRastreabilidade1::doubleClick(const std::string&) {}

void TF_PontoControleRastreabilidade1::edtBrincoKeyDown(int& key) {
    if (!enterOuFuncao(key)) {
        operacaoTela.brincoManual = 1;
        return;
    }
    // F2 in a field still waiting for its number opens it again: nothing was typed to check.
    const std::string digitado = aparado(tela["edtBrinco"].text);
    const bool vazio = digitado.empty() || digitado == "?";
    if (!operacaoTela.leuBrinco && key == teclas::F2 && vazio)
        tela["edtBrinco"].text = "";  // the next digits are the number, not after a "?"
    else if (!operacaoTela.leuBrinco)
        ValidaDigitacao();
    tela.keyPreview = true;
    if (key != teclas::Enter && key != teclas::F2) {
        operacaoTela.atalhoAcionado = key;
        ExecutaAtalho();
    }
}

// Works like the ear tag handler, with F4 as the field's own key and no mark for manual typing.
void TF_PontoControleRastreabilidade1::edtCrachaKeyDown(int& key) {
    if (!enterOuFuncao(key)) return;
    if (!operacaoTela.leuCracha) ValidaDigitacao();
    tela.keyPreview = true;
    if (key != teclas::Enter && key != teclas::F4) {
        operacaoTela.atalhoAcionado = key;
        ExecutaAtalho();
    }
}

void TF_PontoControleRastreabilidade1::edtSexoKeyDown(int& key) {
    if (!enterOuFuncao(key)) return;
    tela.keyPreview = true;
    if (ModoAutomatico()) ValidaSexo();
    // The value -1 matches no step: `ExecutaAtalho` then disables the fields, repaints them and
    // updates the confirm button without opening another one. With confirmation possible,
    // `DestacaAtalhos` lights F12. A function key goes through as its own code.
    operacaoTela.atalhoAcionado = key == teclas::Enter ? -1 : key;
    ExecutaAtalho();
}

// The field holds at most one letter: a valid one replaces the whole text and the key is consumed,
// so the control does not add it again. A typed "f" becomes 5 + 'A', that is "F". Other characters
// are dropped, except Backspace, which the control handles.
void TF_PontoControleRastreabilidade1::edtSexoKeyPress(char32_t& key) {
    if (key == teclas::Backspace) return;
    if (key >= U'a' && key <= U'z') key = key - U'a' + U'A';
    if (key == U'F' || key == U'M') {
        tela["edtSexo"].text = std::string(1, static_cast<char>(key));
        RegistroAbate.sexo.value = Value(tela["edtSexo"].text);
    }
    key = 0;
}

void TF_PontoControleRastreabilidade1::edtIdadeKeyDown(int& key) {
    if (!enterOuFuncao(key)) return;
    tela.keyPreview = true;
    if (ModoAutomatico())
        ValidaIdade();
    else
        BuscaFaixaIdade();
    operacaoTela.atalhoAcionado = key == teclas::Enter ? -1 : key;
    ExecutaAtalho();
}

// Stops only the unaccented letters; digits and signs pass, and the value is looked at when the
// field is ended or left.
void TF_PontoControleRastreabilidade1::edtIdadeKeyPress(char32_t& key) {
    if ((key >= U'A' && key <= U'Z') || (key >= U'a' && key <= U'z')) key = 0;
}

void TF_PontoControleRastreabilidade1::dblkDesclassificacaoKeyDown(int& key) {
    if (!enterOuFuncao(key)) return;
    // Has to run before the step, because `ExecutaAtalho` paints the field from the
    // disqualification flag at its end.
    MarcaDesclassificacaoCalha();
    tela.keyPreview = true;
    operacaoTela.atalhoAcionado = key == teclas::Enter ? -1 : key;
    ExecutaAtalho();
}

void TF_PontoControleRastreabilidade1::edtIdentificadorRFIDKeyDown(int& key) {
    if (!enterOuFuncao(key)) return;
    tela.keyPreview = true;
    operacaoTela.atalhoAcionado = key == teclas::Enter ? -1 : key;
    ExecutaAtalho();
}

// An arrow means the operator is moving by hand, so the search text is dropped and the key is left
// for the list. Enter or a function key takes over the selected item first and runs the step
// afterwards; a race is validated only in automatic mode.
void TF_PontoControleRastreabilidade1::TeclaCombo(const std::string& combo, int& key) {
    if (seta(key)) {
        if (combo == "dblkRaca")
            pesquisaRaca.clear();
        else if (combo == "DBLkGenero")
            pesquisaGenero.clear();
        else if (combo == "dblkCarimbo")
            pesquisaCarimbo.clear();
        else if (combo == "DBLkTipificacao")
            pesquisaTipificacao.clear();
        else
            pesquisaQualidade.clear();
        return;
    }
    if (!enterOuFuncao(key)) return;
    if (combo == "dblkRaca") {
        if (ModoAutomatico()) ValidaRaca();
    } else if (combo == "DBLkGenero") {
        AtualizaEspecie();
    } else if (combo == "dblkCarimbo") {
        AtualizaCarimbo();
    } else if (combo == "DBLkTipificacao") {
        AtualizaTipificacao();
    } else {
        AtualizaQualidade();
    }
    tela.keyPreview = true;
    operacaoTela.atalhoAcionado = key == teclas::Enter ? -1 : key;
    ExecutaAtalho();
}

}  // namespace controlpoint
