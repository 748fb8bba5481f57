// F12 on the screen: the checks of what the operator entered, the animal handed to
// the registration, and its outcome shown and logged; labels and the reset for the
// next animal after the commit.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "connection/shared_routines.h"
#include "controlpoint/componentes.h"
#include "controlpoint/consultas_atributos.h"
#include "controlpoint/consultas_etiquetas.h"
#include "controlpoint/consultas_lote.h"
#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "ecotrace/ecotrace_client.h"
#include "platform/sys/settings.h"
#include "platform/sys/station_log.h"

namespace controlpoint {

using ui::cores::Neutra;
using ui::cores::Vermelho;
namespace teclas = ui::teclas;

namespace {

// How long a registration waits for another station's (setting lock_wait_seconds,
// default 5 s): a station that hangs inside its registration must not stop the line.
int EsperaBloqueioMs() {
    const auto texto = sys::setting("lock_wait_seconds");
    const auto segundos = texto ? db::parseNumber(*texto) : std::nullopt;
    if (!segundos || *segundos <= 0 || *segundos > 3600) return 5000;
    return static_cast<int>(*segundos * 1000);
}

// Every attempt of the hand-off, each a login and a request at their time-outs, with
// room to spare (8 s): 20 s with three attempts.
constexpr int kEsperaComEcoTraceMs =
    ecotrace::kTentativasEcoTrace * 2 *
        (ecotrace::kConexaoEcoTraceMs + ecotrace::kSilencioEcoTraceMs) +
    8000;

constexpr const char* Q_TestaMetodo =
    "select id_integracao_api from velta_mat.integracao_api where nome = 'ECOTRACE'";

// The key that mends a field too long to store.
int TeclaDoCampo(const std::string& campo) {
    return campo == "BRINCO" ? teclas::F2 : campo == "SEXO" ? teclas::F5 : teclas::F4;
}

// What the commit and the reading read ahead serve one F12 only: the commit's reads,
// and the species the reading read for the choice of one.
struct EsqueceLeituras {
    db::Connection& c;
    std::map<std::string, db::ResultSet>& consultas;
    ~EsqueceLeituras() {
        c.forgetPrefetched();
        EsqueceEspeciesDaIdade(consultas);
    }
};

}  // namespace

TF_PontoControleRastreabilidade1::Banda TF_PontoControleRastreabilidade1::BandaDe(
    const std::string& resultado) {
    return resultado == "EX"   ? Banda::GravadoEX
           : resultado == "NE" ? Banda::GravadoNE
                               : Banda::GravadoNR;
}

bool TF_PontoControleRastreabilidade1::Gravado(Banda desfecho) {
    return desfecho == Banda::GravadoEX || desfecho == Banda::GravadoNE ||
           desfecho == Banda::GravadoNR;
}

bool TF_PontoControleRastreabilidade1::ValidaConfirmacao() {
    TRegistroAbate& r = RegistroAbate;
    const TParametros& p = Parametros;
    auto falha = [this](const char* mensagem, int passo) {
        if (mensagem) {
            Recusa(mensagem, passo, "CONFIRMACAO");
        } else {
            operacaoTela.atalhoAcionado = passo;
            DestacaAtalhos();
        }
        return false;
    };
    if (!ValidaTagRFID()) {
        statusEstacao_.Evento("RECUSA", "CONFIRMACAO", mensagens::RFIDJaLido,
                              r.numeroBrinco.toText(), dataAbate_);
        DestacaAtalhos();
        return false;
    }
    if (!operacaoTela.selecionouLoteAbate)
        return falha(mensagens::SelecioneLoteConfirmar, teclas::F3);
    if (!operacaoTela.leuBrinco || aparado(r.numeroBrinco.toText()).size() < 2) {
        if (Gravado(resultadoMostrado_) && brincoNaoGravado_.empty()) {
            // The last animal's result stays where the operator looks; the second line
            // says what this F12 lacked.
            MensagemTecnica(mensagens::InformeBrincoConfirmar, Neutra, 11);
            RegistraMensagens();
            operacaoTela.atalhoAcionado = teclas::F2;
            DestacaAtalhos();
            return false;
        }
        falha(mensagens::InformeBrincoConfirmar, teclas::F2);
        // The tag on screen was not accepted: which one, and why.
        if (!brincoNaoAceito_.empty())
            MensagemTecnica(brincoNaoAceito_ + " – " + RemedioDaRecusa(teclas::F2), Vermelho, 11);
        return false;
    }
    const bool pontoUm = igual(p.pontoLeituraCracha, 1);
    if (pontoUm && igual(p.metodoIdentificaAnimalAbate, "C")) {
        const std::string cracha = r.numeroCracha.toText();
        if (!(operacaoTela.leuCracha && cracha != "?" && !cracha.empty()))
            return falha(mensagens::InformeCrachaConfirmar, teclas::F4);
    }
    if (pontoUm && r.sexo.value.toText().empty())
        return falha(mensagens::InformeSexoConfirmar, teclas::F5);
    if (pontoUm && r.idade.idFaixa.isNull()) {
        const std::string idade = aparado(tela["edtIdade"].text);
        if (idade.empty()) return falha(mensagens::InformeIdadeConfirmar, teclas::F6);
        if (!IdadeCadastrada()) return falha(mensagens::IdadeNaoCadastrada, teclas::F6);
        return falha(nullptr, teclas::F6);
    }
    if (igual(p.obriga_raca_primeiro_ponto, 1) && r.raca.idRaca.isNull())
        return falha(mensagens::InformeRacaConfirmar, teclas::F7);
    if (igual(p.informa_genero_primeiro_ponto, 1)) {
        if (r.especie.idEspecieGado.isNull())
            return falha(mensagens::InformeGeneroConfirmar, teclas::F9);
        if (!ExisteClassificacaoPesagem(p.defaultCompany, r.especie.idEspecieGado))
            return falha(mensagens::SemClassificacaoPesagem, teclas::F9);
        if (!SexoConfereGenero(r.especie.idEspecieGado, r.sexo.value.toText()))
            return falha(mensagens::SexoDifereGenero, teclas::F5);
    }
    if (igual(p.informar_veiculo_ponto1, 1) && r.id_recebimento_gado.isNull())
        return falha(mensagens::InformeCarimboConfirmar, teclas::F10);
    return true;
}

std::string TF_PontoControleRastreabilidade1::FimDoBrinco(const std::string& brinco) {
    // The last digits are what the operator finds on the tag.
    return brinco.size() > 4 ? "…" + brinco.substr(brinco.size() - 4) : brinco;
}

std::string TF_PontoControleRastreabilidade1::NomePendente() const {
    if (!pendente_) return "";
    return "Seq. " + pendente_->sequencia + ", brinco " + FimDoBrinco(pendente_->brinco);
}

void TF_PontoControleRastreabilidade1::RegistraDesfecho(sys::EventLevel nivel,
                                                        const std::string& sequencia,
                                                        const std::string& brinco,
                                                        const std::string& texto) {
    // Not stored, the animal is known by the sequence it was shown with.
    const std::string seq = sequencia.empty() ? tela["lblDescricaoSeqAbate"].text : sequencia;
    sys::logEvent(nivel, {tela["lblDescricaoLote"].text, seq}, texto + " (brinco " + brinco + ")");
    // The line that says it on screen is this outcome: not logged a second time.
    mensagemRegistrada_ = std::as_const(tela)["lblMensagem"].text;
    mensagemNova_ = false;
}

TF_PontoControleRastreabilidade1::Conclusao TF_PontoControleRastreabilidade1::ConcluiGravado() {
    TRegistroAbate& r = RegistroAbate;
    Conclusao conclusao;
    // The next animal's reset clears the record: the day's count takes the result first.
    const std::string resultado = r.resultadoClassificacao.toText();
    const Value id = r.idRegistroAbate;
    // Without its identification label a registration is undone, once the label's own
    // lines say so; they stand and the animal stays for another F12. The leather label
    // is not tried.
    try {
        if (igual(Parametros.metodoIdentificaAnimalAbate, "E")) ImprimirEtiquetaIdentificacao();
    } catch (const std::exception& e) {
        conclusao.falha = e.what();
        conclusao.semIdentificacao = true;
        if (const std::string erro = registrador_.Desfaz(r.idRegistroAbate); !erro.empty()) {
            // The print's error stays the one shown; the operator learns the row was kept.
            tela["lblMensagemTecnica"].text +=
                " (a sequência " + r.sequenciaAbate.toText() + " ficou registrada: " + erro + ")";
        }
        // Unknown counts as kept: the label's technical line says whether the deletion failed.
        conclusao.desfeito = RegistroGravado(r.idRegistroAbate) == false;
        return conclusao;
    }
    // The next animal's sequence follows this one: no need to ask the database again
    // (the registration computes it afresh inside its lock anyway).
    if (!r.sequenciaAbate.isNull() && r.sequenciaAbate.numeric()) {
        proximaSequencia_ = Value(static_cast<long long>(r.sequenciaAbate.toInt() + 1));
        loteProximaSequencia_ = r.idLoteAbate;
    }
    // Each step after that may fail on its own (a printer, the link); none of them
    // changes what was stored, so each failure is only added to it.
    auto passo = [&](const std::function<void()>& acao, bool etiqueta) {
        try {
            acao();
        } catch (const LeituraAbandonada&) {
        } catch (const std::exception& e) {
            if (etiqueta && conclusao.falha.empty()) conclusao.falha = e.what();
        }
    };
    passo([&] { ImprimirEtiquetaCouro(); }, true);
    passo(
        [&] {
            operacaoTela.atalhoAcionado = 1;
            ExecutaAtalho();
        },
        false);
    passo([&] { LimpaTagRFID(); }, false);
    Sinal(false);
    passo(
        [&] {
            gradeSequencias.ContaRegistroAqui(tela, Parametros.defaultCompany, dataAbate_,
                                              resultado, id);
        },
        false);
    return conclusao;
}

void TF_PontoControleRastreabilidade1::TecnicaNeutra(const std::string& detalhe) {
    MensagemTecnica(std::string(mensagens::MensagemTecnica) + detalhe, Neutra, 11);
}

void TF_PontoControleRastreabilidade1::AcendeTecla(int tecla) {
    operacaoTela.atalhoAcionado = tecla;
    DestacaAtalhos();
}

void TF_PontoControleRastreabilidade1::NaoGravadoPor(const char* mensagem,
                                                     const std::string& causa) {
    Mensagem(mensagem, Vermelho);
    TecnicaNeutra(causa);
    RegistraDesfecho(sys::EventLevel::Error, RegistroAbate.sequenciaAbate.toText(),
                     RegistroAbate.numeroBrinco.toText(), std::string(mensagem) + " – " + causa);
}

void TF_PontoControleRastreabilidade1::MostraRecusa(const registro::Desfecho& d) {
    switch (d.regra) {
        case registro::Regra::CampoLongo:
            Mensagem("O " + d.campo + " tem mais de " + std::to_string(d.maximo) +
                         " caracteres e não pode ser gravado!",
                     Vermelho);
            AcendeTecla(TeclaDoCampo(d.campo));
            break;
        case registro::Regra::BrincoJaRegistrado:
            tela["lblMensagem"].text =
                std::string(mensagens::BrincoJaRegistrado) + d.sequenciaExistente;
            AcendeTecla(teclas::F2);
            TecnicaNeutra(" ");
            break;
        case registro::Regra::CrachaJaLido: {
            char data[16];
            std::snprintf(data, sizeof data, "%02d/%02d/%04d", dataAbate_.day(), dataAbate_.month(),
                          dataAbate_.year());
            operacaoTela.leuCracha = false;
            RegistroAbate.numeroCracha = Value();
            Recusa(std::string(mensagens::CrachaJaLido) + data + ") !", teclas::F4, nullptr);
            break;
        }
        case registro::Regra::RFIDJaLido:
            RecusaRFIDJaLido();
            break;
        case registro::Regra::SequenciaEmUso:
            // A row another program wrote may still collide: the remedy, not the same
            // failure at every try.
            NaoGravadoPor(mensagens::SequenciaEmUso, d.causa);
            break;
        case registro::Regra::Nenhuma:
            break;
    }
}

void TF_PontoControleRastreabilidade1::MostraNaoGravado(const registro::Desfecho& d) {
    switch (d.tipo) {
        case registro::Tipo::Recusado:
            MostraRecusa(d);
            break;
        case registro::Tipo::DiaOcupado:
            // Another station held the day: the animal stays for another F12.
            NaoGravadoPor(mensagens::DiaOcupado, d.causa);
            break;
        case registro::Tipo::LoteEsgotado:
            Mensagem(mensagens::LoteEsgotado, Vermelho);
            AcendeTecla(teclas::F3);
            break;
        case registro::Tipo::NaoGravado:
            if (d.entregaFalhou) {
                // The hand-off's own message stands; nothing was stored either.
                Mensagem(mensagens::FalhaEcotrace, Vermelho);
                AcendeTecla(teclas::F12);
                TecnicaNeutra(d.causa);
                break;
            }
            Mensagem(
                std::string(mensagens::NaoGravadoFalhaAo) + d.passo + mensagens::NaoGravadoConfirme,
                Vermelho);
            TecnicaNeutra(d.causa);
            RegistraDesfecho(sys::EventLevel::Error, RegistroAbate.sequenciaAbate.toText(),
                             RegistroAbate.numeroBrinco.toText(),
                             std::string(mensagens::NaoGravadoFalhaAo) + d.passo + " – " + d.causa);
            AcendeTecla(teclas::F12);
            break;
        case registro::Tipo::SemResposta:
            Mensagem(db::kSemConexao, Vermelho);
            MensagemTecnica(
                mensagens::GravacaoSemResposta + NomePendente() + mensagens::GravacaoSemRespostaFim,
                Vermelho, 11);
            RegistraDesfecho(
                sys::EventLevel::Error, pendente_ ? pendente_->sequencia : "",
                pendente_ ? pendente_->brinco : "",
                "SEM RESPOSTA ao confirmar a gravação: conferida quando a conexão voltar – " +
                    d.causa);
            AcendeTecla(teclas::F12);
            break;
        case registro::Tipo::Gravado:
            return;
    }
    // What the board counts: the message the operator read, and of which kind.
    const bool recusa =
        d.tipo == registro::Tipo::Recusado || d.tipo == registro::Tipo::LoteEsgotado;
    const bool semResposta = d.tipo == registro::Tipo::SemResposta;
    const char* tipo = recusa ? "RECUSA" : semResposta ? "SEMRESPOSTA" : "NAOGRAVADO";
    const char* motivo = recusa            ? "CONFIRMACAO"
                         : semResposta     ? nullptr
                         : d.entregaFalhou ? "ECOTRACE"
                                           : "BANCO";
    statusEstacao_.Evento(tipo, motivo, std::as_const(tela)["lblMensagem"].text,
                          RegistroAbate.numeroBrinco.toText(), dataAbate_);
}

bool TF_PontoControleRastreabilidade1::ConfirmaGravado() {
    TRegistroAbate& r = RegistroAbate;
    // Stored: the labels and the next animal follow; the outcome is logged once it is
    // known (a missing identification label undoes the registration).
    const std::string sequencia = r.sequenciaAbate.toText();
    const std::string resultado = r.resultadoClassificacao.toText();
    const std::string brinco = r.numeroBrinco.toText();
    const std::string lote = tela["lblDescricaoLote"].text;
    const std::string confirmado =
        std::string(mensagens::Confirmado) + " Seq. " + sequencia + " – " + resultado;
    const Conclusao conclusao = ConcluiGravado();
    if (conclusao.semIdentificacao) {
        // The label's own lines stand ("Falha na Impressão da Etiqueta").
        if (conclusao.desfeito) {
            MensagemTecnica(
                std::as_const(tela)["lblMensagemTecnica"].text + mensagens::RegistroDesfeito,
                Vermelho, 9);
        }
        RegistraDesfecho(sys::EventLevel::Error, sequencia, brinco,
                         (conclusao.desfeito ? std::string(mensagens::DesfeitoSemEtiqueta)
                                             : mensagens::EtiquetaNaoImpressa + sequencia) +
                             " – " + conclusao.falha);
        // Undone, the animal is a loss of its label; else it is stored without one.
        statusEstacao_.Evento(conclusao.desfeito ? "NAOGRAVADO" : "ETIQUETA",
                              conclusao.desfeito ? "ETIQUETA" : "IDENTIFICACAO",
                              "Seq. " + sequencia + ": " + conclusao.falha, brinco, dataAbate_);
        tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
        return conclusao.desfeito;
    }
    sys::logEvent(sys::EventLevel::Info, {lote, sequencia},
                  confirmado + " (brinco " + brinco + ")");
    if (!conclusao.falha.empty()) {
        // Stored, its leather label not printed: the label's red line stands where the
        // operator looks, with the sequence to reprint and the key that does it.
        Mensagem(std::string(mensagens::FalhaImpressaoEtiqueta) + sequencia, Vermelho);
        MensagemTecnica(RemedioEtiquetaCouro(sequencia) + " (" + conclusao.falha + ")", Vermelho,
                        11);
        RegistraEtiquetaNaoImpressa(lote, sequencia, brinco, conclusao.falha);
        mensagemRegistrada_ = std::as_const(tela)["lblMensagem"].text;
        mensagemNova_ = false;
        return false;
    }
    // A disqualified animal must not look like an eligible one: the line names the
    // result and takes its colour (eligible green, not eligible red, not traced blue).
    const ui::Rgb cor = resultado == "EX"   ? ui::cores::Verde
                        : resultado == "NE" ? Vermelho
                                            : ui::cores::Azul;
    Mensagem(confirmado, cor, false);
    mensagemRegistrada_ = confirmado;
    mensagemNova_ = false;
    if (!corridaEtiquetas.avisoNaoConfirmada.empty()) {
        // Stored and its label sent, but the printer did not say it printed: the
        // operator looks at the carcass's label (logged with the label already).
        MensagemTecnica("Seq. " + sequencia + ": " + corridaEtiquetas.avisoNaoConfirmada, Vermelho,
                        11);
        tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
    } else if (!ecoTrace.recusa.empty()) {
        // The service answered and refused: stored and sent, and the operator is told.
        MensagemTecnica(ecoTrace.recusa, Vermelho, 11);
        sys::logEvent(sys::EventLevel::Warning, {lote, sequencia},
                      ecoTrace.recusa + " (brinco " + brinco + ")");
        tecnicaRegistrada_ = ecoTrace.recusa;
    } else if (!ecoTrace.aviso.empty()) {
        MensagemTecnica(std::string(mensagens::MensagemTecnica) + ecoTrace.aviso, Vermelho, 11);
    }
    return false;
}

std::string TF_PontoControleRastreabilidade1::RemedioEtiquetaCouro(const std::string& sequencia) {
    // The second copy is the only reprint of one sequence; the last label is the day's
    // latest of any station, not necessarily this animal's.
    if (igual(Parametros.metodoIdentificaAnimalAbate, "E"))
        return "Etiqueta do couro da seq. " + sequencia +
               " não impressa – reimprima: Ctrl+S, marque Etiqueta Couro, digite " + sequencia +
               " e Enter";
    return "Etiqueta do couro da seq. " + sequencia +
           " não impressa – esta estação não reimprime por sequência: peça a reimpressão ao "
           "supervisor";
}

void TF_PontoControleRastreabilidade1::btnConfirmaClick() {
    Trabalho trabalho(*this);
    const EsqueceLeituras esquece{servicos_.db, DadosLote().consultas};
    TRegistroAbate& r = RegistroAbate;
    // A commit that got no answer is settled before anything else is stored: the
    // animal it concerns, and no other, is either registered already or not at all.
    if (pendente_) {
        AssentaPendente(true);
        return;
    }
    if (r.numeroBrinco.toText().empty()) r.numeroBrinco = Value(tela["edtBrinco"].text);
    vDIAOld = r.numeroBrinco.toText();

    auto falhou = [](registro::Etapa passo, const std::exception& e) {
        registro::Desfecho d;
        d.em(passo);
        d.causa = e.what();
        return d;
    };
    // The checks read the database too: a link that fails there has stored nothing, and
    // the F12 says so as plainly as one that failed later.
    bool valido = false;
    try {
        valido = ValidaConfirmacao();
    } catch (const db::DatabaseError& e) {
        MostraNaoGravado(falhou(registro::Etapa::ConferirAnimal, e));
    }
    // A refusal of an animal read is a "not stored"; an F12 with no animal read since
    // the last result leaves that result standing.
    if (!valido && !brincoNaoGravado_.empty()) MostraResultado(Banda::NaoGravado);
    if (valido) {
        operacaoTela.leuBrinco = true;
        ecoTrace.aviso.clear();
        ecoTrace.recusa.clear();
        registro::Desfecho d;
        bool mostrado = false;  // a refusal the screen has shown already
        try {
            if (ModoAutomatico())
                ValidaIdade();
            else
                BuscaFaixaIdade();
            // Seen before the registration waits for the day (another station may hold it).
            Mensagem(mensagens::Gravando, Neutra);
            servicos_.dialogs.showNow();
            d = RegistraAbate();
        } catch (const LeituraAbandonada&) {
            mostrado = true;
        } catch (const std::exception& e) {
            d = falhou(registro::Etapa::IniciarGravacao, e);
        }
        // Committed, then undone by the label run (no identification label).
        bool desfeito = false;
        if (d.tipo == registro::Tipo::SemResposta) {
            // The row is looked for again as soon as the database answers, for this
            // animal only.
            pendente_ = RegistroPendente{d.id, d.sequencia.toText(), d.brinco.toText(),
                                         tela["lblDescricaoLote"].text, r};
        }
        if (!d.gravado() && !mostrado) MostraNaoGravado(d);
        if (d.gravado()) desfeito = ConfirmaGravado();
        if (std::as_const(tela)["lblMensagem"].text == mensagens::Gravando) Mensagem("");
        // One outcome the operator sees from across the line: stored with its result, or not.
        const bool registrado = d.gravado();
        if (registrado && !desfeito) {
            brincoNaoGravado_.clear();
            MostraResultado(BandaDe(d.resultado), d.sequencia.toText());
            ultimaSequenciaGravada_ = d.sequencia;
            ultimoResultadoGravado_ = d.resultado;
            statusEstacao_.Gravou();
        } else {
            MostraResultado(pendente_ ? Banda::SemResposta : Banda::NaoGravado);
        }
        // The hand-off's call-log rows stay on record whatever became of the registration
        // (while that is unknown, they wait for the answer).
        if (!pendente_) AssentaLogEcoTrace(registrado);
        proximaSequencia_ = Value();
        // A refusal may come from another station's work: the whole day shows it.
        AtualizaQuadroDoDia(tela["lblDescricaoLote"].text, "",
                            registrado && !desfeito ? d.id : Value());
        AtualizaStatus();
        // A stored animal's state went with its commit; any other outcome is written now.
        if (!(registrado && !desfeito && estadoNoCommit_)) EscreveStatus(true);
    }
    if (igual(Parametros.tipo_leitor, "L") && !pendente_) {
        MantemCorMensagem cor(*this);
        operacaoTela.atalhoAcionado = teclas::F2;
        try {
            ExecutaAtalho();
        } catch (const db::DatabaseError&) {
            // Waiting for the next ear tag needs nothing stored; the strip tells the link.
        }
    }
}

bool TF_PontoControleRastreabilidade1::AssentaPendente(bool avisa) {
    Trabalho trabalho(*this);
    if (!pendente_) return true;
    const std::optional<bool> gravado = ConfereRegistroPendente();
    if (!gravado) {
        if (avisa) {
            Mensagem(db::kSemConexao, Vermelho);
            MensagemTecnica(
                mensagens::GravacaoSemResposta + NomePendente() + mensagens::GravacaoSemRespostaFim,
                Vermelho, 11);
        }
        return false;
    }
    const RegistroPendente p = *pendente_;
    const std::string nome = NomePendente();
    pendente_.reset();
    AssentaLogEcoTrace(*gravado);
    if (*gravado) {
        // The animal as it was sent, whatever the fields show now: its labels say what
        // is stored.
        RegistroAbate = p.registro;
        const Conclusao conclusao = ConcluiGravado();
        const std::string& falha = conclusao.falha;
        proximaSequencia_ = Value();
        const std::string texto =
            nome + (falha.empty() ? std::string(mensagens::PendenteGravada)
                                  : mensagens::PendenteGravadaSemEtiqueta + p.sequencia);
        Mensagem(texto, falha.empty() ? ui::cores::Verde : Vermelho, false);
        MostraResultado(BandaDe(p.registro.resultadoClassificacao.toText()), p.sequencia);
        if (brincoNaoGravado_ == p.brinco) brincoNaoGravado_.clear();
        RegistraDesfecho(sys::EventLevel::Info, p.sequencia, p.brinco, texto);
        statusEstacao_.Evento("CONFERIDO", "GRAVADO", texto, p.brinco, dataAbate_);
        statusEstacao_.Gravou();
        if (!falha.empty()) {
            MensagemTecnica(std::string(mensagens::MensagemTecnica) + falha, Vermelho, 11);
            RegistraEtiquetaNaoImpressa(p.lote, p.sequencia, p.brinco, falha);
        } else {
            MensagemTecnica("", Neutra, 11);
        }
        AtualizaQuadroDoDia(p.lote, p.sequencia, p.id);
        return true;
    }
    // Not stored: the animal is read again from the start, so that what is stored is
    // what the operator sees then.
    try {
        operacaoTela.atalhoAcionado = 1;
        ExecutaAtalho();
        LimpaTagRFID();
    } catch (const std::exception&) {
        // The fields stay; the line below says what to do.
    }
    const std::string texto = nome + mensagens::PendenteNaoGravada;
    Mensagem(texto, Vermelho);
    MostraResultado(Banda::NaoGravado);
    MensagemTecnica("", Neutra, 11);
    RegistraDesfecho(sys::EventLevel::Error, p.sequencia, p.brinco, texto);
    statusEstacao_.Evento("NAOGRAVADO", "SEMRESPOSTA", texto, p.brinco, dataAbate_);
    return true;
}

bool TF_PontoControleRastreabilidade1::RecusaSePendente() {
    if (!pendente_) return false;
    // Settled now when the database answers again; else the operator waits for it.
    if (!servicos_.db.lost() && AssentaPendente(false)) return true;
    Mensagem(mensagens::AguardePendente + NomePendente() + mensagens::AguardePendenteFim, Vermelho);
    return true;
}

std::optional<bool> TF_PontoControleRastreabilidade1::ConfereRegistroPendente() {
    if (!pendente_) return std::nullopt;
    return registrador_.Gravado(pendente_->id, Value(pendente_->sequencia));
}

std::optional<bool> TF_PontoControleRastreabilidade1::RegistroGravado(
    const Value& idRegistroAbate) {
    return registrador_.Gravado(idRegistroAbate);
}

void TF_PontoControleRastreabilidade1::RegistraEtiquetaNaoImpressa(const std::string& lote,
                                                                   const std::string& sequencia,
                                                                   const std::string& brinco,
                                                                   const std::string& falha) {
    statusEstacao_.Evento("ETIQUETA", "COURO", "Seq. " + sequencia + ": " + falha, brinco,
                          dataAbate_);
    sys::logEvent(
        sys::EventLevel::Error, {lote, sequencia},
        mensagens::EtiquetaNaoImpressa + sequencia + " (brinco " + brinco + "): " + falha);
    tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
}

void TF_PontoControleRastreabilidade1::AtualizaQuadroDoDia(const std::string& lote,
                                                           const std::string& sequencia,
                                                           const Value& idRegistrado) {
    // The grid is only a view: failing to refresh it changes nothing stored.
    try {
        if (!idRegistrado.isNull())
            AcrescentaSequenciaGerada(idRegistrado);
        else if (!servicos_.db.lost())
            AtualizaSequenciasGeradas();
    } catch (const std::exception& e) {
        sys::logEvent(sys::EventLevel::Warning, {lote, sequencia},
                      std::string("Quadro do dia não atualizado: ") + e.what());
    }
}

registro::Desfecho TF_PontoControleRastreabilidade1::RegistraAbate() {
    TRegistroAbate& r = RegistroAbate;
    registro::Lote lote = LoteParaRegistro();
    lote.brincoDaSequencia = CodigoPais() == Value(5860);
    bool comEcoTrace = false;
    {
        db::Query ecotrace(servicos_.db, Q_TestaMetodo);
        AbreDoLote(ecotrace);
        comEcoTrace = !ecotrace.eof();
    }
    // The hand-off runs inside the day's lock: a station waits at least as long as the
    // worst hand-off of another (every attempt of login and request at their time-outs).
    lote.esperaMs =
        comEcoTrace ? std::max(EsperaBloqueioMs(), kEsperaComEcoTraceMs) : EsperaBloqueioMs();
    lote.layoutsACarimbar = LayoutsACarimbar();
    // The next animal's reset reads the lot again (its counts and its GTAs' counts):
    // those reads ride on the commit's exchange. A schedule may move to another lot.
    if (!igual(Parametros.utilizaSeqLoteAutomatica, 1)) {
        lote.lerAposGravar.push_back(
            operacaoTela.selecionouLoteAbate
                ? ConsultaLoteComQuantidadesGta(servicos_.db, r.idLoteAbate).statement()
                : ConsultaQuantidadesGta(servicos_.db, r.idLoteAbate).statement());
    }

    // So do the labels' reads of the animal stored.
    lote.lerAposGravarDe = [this](const registro::Desfecho& gravando) {
        return LeiturasDasEtiquetas(*this, servicos_.db, gravando.id, gravando.cracha);
    };

    registro::Animal animal;
    animal.numeroBrinco = r.numeroBrinco;
    animal.numeroCracha = r.numeroCracha;
    animal.tagRFID = r.tagRFID;
    animal.idDIA = r.DIA.idDIA;
    animal.sexo = r.sexo.value;
    animal.idIdade = r.idade.idFaixa;
    animal.idadeMeses = r.idade.meses;
    animal.idRaca = r.raca.idRaca;
    animal.idLinhaAbate = r.idLinhaAbate;
    animal.idEspecie = r.especie.idEspecieGado;
    animal.idRecebimentoGado = r.id_recebimento_gado;
    animal.idTipificacao = r.Tipificacao.idTipificacao;
    animal.idQualidade = r.Qualidade.idQualidade;
    animal.manual = operacaoTela.brincoManual;
    animal.resultado = ResultadoClassificacao();
    animal.historico = HistoricoAnomalias(animal.resultado);

    registro::Entrega entrega;
    if (comEcoTrace) {
        entrega = [this](db::Connection&, const registro::Desfecho& gravando) {
            RegistroAbate.idRegistroAbate = gravando.id;
            RegistroAbate.sequenciaAbate = gravando.sequencia;
            // The lot's sequence of the day, as the lot was read; a lot without one fails
            // the hand-off with the conversion's words, as a blank number would.
            const Value& lote = RegistroAbate.sequenciaLote;
            ecoTrace.LoteCorrelacionamentoEcoTrace =
                static_cast<int>(lote.numeric() ? lote.toInt() : Value(lote.toText()).toInt());
            EnviaCorrelacionamentoEcoTrace();
        };
    }
    estadoNoCommit_ = false;
    lote.naMesmaTransacao = [this](db::Connection&, const registro::Desfecho& gravando) {
        StatusEstacao::Estado e = EstadoDaEstacao();
        if (e.estacao.empty()) return;
        e.sequencia = gravando.sequencia;
        e.resultado = gravando.resultado;
        e.desfecho = TextoDoResultado(BandaDe(gravando.resultado), gravando.sequencia.toText());
        estadoNoCommit_ = statusEstacao_.NaTransacao(e);
    };
    registro::Desfecho d = registrador_.Registra(lote, animal, entrega);
    if (!d.fimBloco.isNull()) fimBlocoLote_ = d.fimBloco;
    if (d.etapa == registro::Etapa::CarimboLayout) {
        // The stamp only tells the plant a layout is in use: it must not stop the line.
        // Today's stamp is given up, and the next F12 registers without it.
        MarcaCarimbados(lote.layoutsACarimbar);
        sys::logEvent(sys::EventLevel::Warning, {tela["lblDescricaoLote"].text, ""},
                      "O uso do layout de etiqueta não foi marcado hoje: " + d.causa);
    }
    if (d.gravado() || d.tipo == registro::Tipo::SemResposta) {
        // The animal as stored (or as sent): its labels and its log lines say this.
        r.idRegistroAbate = d.id;
        MostraSequencia(d.sequencia);
        r.numeroBrinco = d.brinco;
        r.crachaGravado = d.cracha;
        r.resultadoClassificacao = Value(d.resultado);
        if (d.gravado()) MarcaCarimbados(lote.layoutsACarimbar);
    }
    return d;
}

}  // namespace controlpoint
