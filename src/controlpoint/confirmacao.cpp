// The registration commit: the checks, then one transaction with the duplicate
// check, the new row with the sequence computed again, the anomaly history and the
// EcoTrace hand-off; labels and the reset for the next animal after the commit.

#include <algorithm>
#include <functional>
#include <utility>

#include "connection/shared_routines.h"
#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "platform/sys/registro_estacao.h"
#include "platform/sys/settings.h"

namespace controlpoint {

using ui::cores::Neutra;
using ui::cores::Vermelho;
namespace teclas = ui::teclas;

namespace {

constexpr const char* Q_DiaRegistrado = R"(
 SELECT R.ID_REGISTRO_ABATE, LPAD(R.SEQUENCIA_ABATE,3,0)  SEQUENCIA_ABATE
    FROM VELTA_PEC.REGISTRO_ABATE R
   WHERE R.DATA_ABATE = :DATA_ABATE
     AND R.ID_DIA     = :ID_DIA )";

// Heads of the lot registered on the day, read inside the registration's lock.
constexpr const char* Q_AbatidosLote = R"(
 SELECT COUNT(*) ABATIDOS
   FROM VELTA_PEC.REGISTRO_ABATE R
  WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE
    AND R.DATA_ABATE    = :DATA_ABATE )";

constexpr const char* Q_RegistroGravado =
    "SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE R WHERE R.ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE";

// A refusal whose message is on screen already: only the (empty) technical line follows.
constexpr const char* kRecusaMostrada = " ";

// Steps of the registration that the operator is told about when they fail.
constexpr const char* kPassoCommit = "confirmar a gravação";
constexpr const char* kPassoEcoTrace = "enviar ao EcoTrace";

constexpr const char* Q_CrachaRegistrado =
    "SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE R WHERE R.CRACHA = :CRACHA AND R.DATA_ABATE = :DATA_ABATE";

// How long a registration waits for another station's (setting lock_wait_seconds,
// default 5 s): a station that hangs inside its registration must not stop the line.
int EsperaBloqueioMs() {
    const auto texto = sys::setting("lock_wait_seconds");
    const auto segundos = texto ? db::parseNumber(*texto) : std::nullopt;
    if (!segundos || *segundos <= 0 || *segundos > 3600) return 5000;
    return static_cast<int>(*segundos * 1000);
}

// Characters of a UTF-8 text (what a column's length counts).
std::size_t caracteres(const std::string& texto) {
    std::size_t n = 0;
    for (char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Three attempts, each a login and a request of up to about 2 s (1 s to connect, 1 s
// without bytes), with room to spare.
constexpr int kEsperaComEcoTraceMs = 20000;

constexpr const char* Q_RegistroAbateInsert = R"(
INSERT INTO VELTA_PEC.REGISTRO_ABATE
       (ID_REGISTRO_ABATE, DATA_ABATE, CODIGO_EMPRESA, CRACHA, NUMERO_BRINCO, ID_DIA, ID_LOTE_ABATE,
        SEQUENCIA_ABATE, SEXO, ID_IDADE, IDADE_MESES, ID_RACA, RESULTADO_CLASSIFICACAO, MANUAL,
        ID_LINHA_ABATE, ID_ESPECIE, ID_RECEBIMENTO_GADO, TAG_RFID, ID_TIPIFICACAO, ID_QUALIDADE)
VALUES (:ID_REGISTRO_ABATE, :DATA_ABATE, :CODIGO_EMPRESA, :CRACHA, :NUMERO_BRINCO, :ID_DIA, :ID_LOTE_ABATE,
        :SEQUENCIA_ABATE, :SEXO, :ID_IDADE, :IDADE_MESES, :ID_RACA, :RESULTADO_CLASSIFICACAO, :MANUAL,
        :ID_LINHA_ABATE, :ID_ESPECIE, :ID_RECEBIMENTO_GADO, :TAG_RFID, :ID_TIPIFICACAO, :ID_QUALIDADE))";

constexpr const char* Q_TestaMetodo = "select id_integracao_api from velta_mat.integracao_api where nome = 'ECOTRACE'";

// Registrations of one slaughter day run one at a time across stations: the advisory
// lock of PostgreSQL is keyed by the day (SQLite's write lock covers the whole file).
constexpr std::int64_t kChaveRegistroAbate = 0x52410000LL << 20;

void flutuante(db::Param& p, const Value& v) {
    p.type = db::ParamType::Float;
    p.value = v.isNull() ? Value() : Value(v.toDouble());
}

void inteiro(db::Param& p, const Value& v) {
    p.type = db::ParamType::Integer;
    p.value = v.isNull() ? Value() : Value(static_cast<long long>(v.toInt()));
}

void texto(db::Param& p, const Value& v) {
    p.type = db::ParamType::Text;
    p.value = v.isNull() ? Value() : Value(v.toText());
}

}  // namespace

TF_PontoControleRastreabilidade1::Desfecho TF_PontoControleRastreabilidade1::DesfechoDe(const std::string& resultado) {
    return resultado == "EX" ? Desfecho::GravadoEX : resultado == "NE" ? Desfecho::GravadoNE : Desfecho::GravadoNR;
}

bool TF_PontoControleRastreabilidade1::Gravado(Desfecho desfecho) {
    return desfecho == Desfecho::GravadoEX || desfecho == Desfecho::GravadoNE || desfecho == Desfecho::GravadoNR;
}

bool TF_PontoControleRastreabilidade1::ValidaConfirmacao() {
    TRegistroAbate& r = RegistroAbate;
    const TParametros& p = Parametros;
    auto falha = [this](const char* mensagem, int passo) {
        if (mensagem) {
            Recusa(mensagem, passo);
        } else {
            operacaoTela.atalhoAcionado = passo;
            DestacaAtalhos();
        }
        return false;
    };
    if (!ValidaTagRFID()) {
        DestacaAtalhos();
        return false;
    }
    if (!operacaoTela.selecionouLoteAbate) return falha(mensagens::SelecioneLoteConfirmar, teclas::F3);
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
        return falha(mensagens::InformeBrincoConfirmar, teclas::F2);
    }
    const bool pontoUm = igual(p.pontoLeituraCracha, 1);
    if (pontoUm && igual(p.metodoIdentificaAnimalAbate, "C")) {
        const std::string cracha = r.numeroCracha.toText();
        if (!(operacaoTela.leuCracha && cracha != "?" && !cracha.empty()))
            return falha(mensagens::InformeCrachaConfirmar, teclas::F4);
    }
    if (pontoUm && r.sexo.value.toText().empty()) return falha(mensagens::InformeSexoConfirmar, teclas::F5);
    if (pontoUm && r.idade.idFaixa.isNull()) {
        const std::string idade = aparado(tela["edtIdade"].text);
        if (idade.empty()) return falha(mensagens::InformeIdadeConfirmar, teclas::F6);
        if (!IdadeCadastrada()) return falha(mensagens::IdadeNaoCadastrada, teclas::F6);
        return falha(nullptr, teclas::F6);
    }
    if (igual(p.obriga_raca_primeiro_ponto, 1) && r.raca.idRaca.isNull())
        return falha(mensagens::InformeRacaConfirmar, teclas::F7);
    if (igual(p.informa_genero_primeiro_ponto, 1)) {
        if (r.especie.idEspecieGado.isNull()) return falha(mensagens::InformeGeneroConfirmar, teclas::F9);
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

void TF_PontoControleRastreabilidade1::RegistraDesfecho(sys::NivelEvento nivel, const std::string& sequencia,
                                                        const std::string& brinco, const std::string& texto) {
    sys::RegistraEvento(nivel, {tela["lblDescricaoLote"].text, sequencia}, texto + " (brinco " + brinco + ")");
    // The line that says it on screen is this outcome: not logged a second time.
    mensagemRegistrada_ = std::as_const(tela)["lblMensagem"].text;
    mensagemNova_ = false;
}

TF_PontoControleRastreabilidade1::Conclusao TF_PontoControleRastreabilidade1::ConcluiGravado() {
    TRegistroAbate& r = RegistroAbate;
    Conclusao conclusao;
    // Without its identification label a registration is undone (the label run deletes
    // it); the label's own lines then stand and the animal stays for another F12.
    try {
        if (igual(Parametros.metodoIdentificaAnimalAbate, "E")) ImprimirEtiquetaIdentificacao();
    } catch (const std::exception& e) {
        conclusao.falha = e.what();
        conclusao.semIdentificacao = true;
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
    passo([&] { gradeSequencias.ContaRegistroAqui(tela, Parametros.defaultCompany, dataAbate_); }, false);
    return conclusao;
}

void TF_PontoControleRastreabilidade1::btnConfirmaClick() {
    Trabalho trabalho(*this);
    TRegistroAbate& r = RegistroAbate;
    // A commit that got no answer is settled before anything else is stored: the
    // animal it concerns, and no other, is either registered already or not at all.
    if (pendente_) {
        AssentaPendente(true);
        return;
    }
    if (r.numeroBrinco.toText().empty()) r.numeroBrinco = Value(tela["edtBrinco"].text);
    vDIAOld = r.numeroBrinco.toText();

    auto tecnica = [&](const std::string& detalhe) {
        MensagemTecnica(std::string(mensagens::MensagemTecnica) + detalhe, Neutra, 11);
    };
    auto tecnicaVermelha = [&](const std::string& detalhe) {
        MensagemTecnica(std::string(mensagens::MensagemTecnica) + detalhe, Vermelho, 11);
    };

    passoRegistro_ = "conferir o animal";
    auto naoGravado = [&](const std::string& detalhe) {
        Mensagem(std::string(mensagens::NaoGravadoFalhaAo) + passoRegistro_ + mensagens::NaoGravadoConfirme, Vermelho);
        tecnica(detalhe);
        RegistraDesfecho(sys::NivelEvento::Erro, r.sequenciaAbate.toText(), r.numeroBrinco.toText(),
                         std::string(mensagens::NaoGravadoFalhaAo) + passoRegistro_ + " – " + detalhe);
        operacaoTela.atalhoAcionado = teclas::F12;
        DestacaAtalhos();
    };
    // Refused by the database for a cause with a remedy of its own: rolled back, the
    // remedy on screen and the cause below it and in the log.
    auto naoGravadoPor = [&](const char* mensagem, const std::string& causa) {
        servicos_.db.rollback();
        Mensagem(mensagem, Vermelho);
        tecnica(causa);
        RegistraDesfecho(sys::NivelEvento::Erro, r.sequenciaAbate.toText(), r.numeroBrinco.toText(),
                         std::string(mensagem) + " – " + causa);
    };
    // The checks read the database too: a link that fails there has stored nothing, and
    // the F12 says so as plainly as one that failed later.
    bool valido = false;
    try {
        valido = ValidaConfirmacao();
    } catch (const db::DatabaseError& e) {
        naoGravado(e.what());
    }
    // A refusal of an animal read is a "not stored"; an F12 with no animal read since
    // the last result leaves that result standing.
    if (!valido && !brincoNaoGravado_.empty()) MostraResultado(Desfecho::NaoGravado);
    if (valido) {
        operacaoTela.leuBrinco = true;
        ecoTrace.aviso.clear();
        bool registrado = false;
        // Committed, then undone by the label run (no identification label).
        bool desfeito = false;
        Value idRegistrado;
        std::string sequenciaGravada, resultadoGravado;
        passoRegistro_ = "iniciar a gravação";
        try {
            if (ModoAutomatico()) ValidaIdade();
            else BuscaFaixaIdade();
            // Seen before the registration waits for the day (another station may hold it).
            Mensagem(mensagens::Gravando, Neutra);
            servicos_.dialogs.showNow();
            RegistraAbate();
            registrado = true;
            idRegistrado = r.idRegistroAbate;
        } catch (const LeituraAbandonada&) {
            servicos_.db.rollback();
        } catch (const db::ConnectionLost& e) {
            servicos_.db.rollback();
            if (std::string_view(passoRegistro_) == kPassoCommit) {
                // The commit went out and no answer came back: the row is looked for
                // on a new session, for this animal only.
                pendente_ = RegistroPendente{r.idRegistroAbate, r.sequenciaAbate.toText(), r.numeroBrinco.toText(),
                                             tela["lblDescricaoLote"].text, r};
                const std::optional<bool> gravado = ConfereRegistroPendente();
                if (!gravado) {
                    Mensagem(db::kSemConexao, Vermelho);
                    MensagemTecnica(mensagens::GravacaoSemResposta + NomePendente() + mensagens::GravacaoSemRespostaFim,
                                    Vermelho, 11);
                    RegistraDesfecho(sys::NivelEvento::Erro, pendente_->sequencia, pendente_->brinco,
                                     "SEM RESPOSTA ao confirmar a gravação: conferida quando a conexão voltar – " +
                                         std::string(e.what()));
                    operacaoTela.atalhoAcionado = teclas::F12;
                    DestacaAtalhos();
                } else {
                    pendente_.reset();
                    if (*gravado) {
                        registrado = true;
                        idRegistrado = r.idRegistroAbate;
                    } else {
                        naoGravado(e.what());
                    }
                }
            } else {
                naoGravado(e.what());
            }
        } catch (const db::LockTimeout& e) {
            // Another station held the day: nothing is stored and the animal stays for
            // another F12.
            naoGravadoPor(mensagens::DiaOcupado, e.what());
        } catch (const db::UniqueViolation& e) {
            // A row another program wrote may still collide: say what to do rather than
            // failing the same way at every try.
            naoGravadoPor(mensagens::SequenciaEmUso, e.what());
        } catch (const std::exception& e) {
            servicos_.db.rollback();
            if (std::string_view(passoRegistro_) == kPassoEcoTrace || std::string_view(e.what()) == kRecusaMostrada) {
                // The hand-off's own message stands; nothing was stored either.
                tecnica(e.what());
            } else {
                naoGravado(e.what());
            }
        }
        if (registrado) {
            // Stored: the confirmation and its log line stand first; what fails after
            // (labels, the next animal's data, the grid) only adds to them.
            const std::string sequencia = r.sequenciaAbate.toText();
            const std::string resultado = r.resultadoClassificacao.toText();
            sequenciaGravada = sequencia;
            resultadoGravado = resultado;
            const std::string brinco = r.numeroBrinco.toText();
            const std::string confirmado = std::string(mensagens::Confirmado) + " Seq. " + sequencia + " – " + resultado;
            sys::RegistraEvento(sys::NivelEvento::Info, {tela["lblDescricaoLote"].text, sequencia},
                                confirmado + " (brinco " + brinco + ")");
            const Conclusao conclusao = ConcluiGravado();
            if (conclusao.semIdentificacao) {
                // The label's own lines stand ("Falha na Impressão da Etiqueta").
                if (conclusao.desfeito) {
                    desfeito = true;
                    MensagemTecnica(std::as_const(tela)["lblMensagemTecnica"].text + mensagens::RegistroDesfeito,
                                    Vermelho, 9);
                }
                RegistraDesfecho(sys::NivelEvento::Erro, sequencia, brinco,
                                 (conclusao.desfeito ? std::string(mensagens::DesfeitoSemEtiqueta)
                                                     : mensagens::EtiquetaNaoImpressa + sequencia) +
                                     " – " + conclusao.falha);
                tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
            } else {
                // A disqualified animal must not look like an eligible one: the line names
                // the result and takes its colour (eligible green, not eligible red, not
                // traced blue).
                const ui::Rgb cor =
                    resultado == "EX" ? ui::cores::Verde : resultado == "NE" ? Vermelho : ui::cores::Azul;
                Mensagem(confirmado, cor, false);
                mensagemRegistrada_ = confirmado;
                mensagemNova_ = false;
                if (!conclusao.falha.empty()) {
                    tecnicaVermelha(mensagens::EtiquetaNaoImpressa + sequencia + " (" + conclusao.falha + ")");
                    RegistraEtiquetaNaoImpressa(tela["lblDescricaoLote"].text, sequencia, brinco, conclusao.falha);
                } else if (!ecoTrace.aviso.empty()) {
                    tecnicaVermelha(ecoTrace.aviso);
                }
            }
        }
        if (std::as_const(tela)["lblMensagem"].text == mensagens::Gravando) Mensagem("");
        // One outcome the operator sees from across the line: stored with its result, or not.
        if (registrado && !desfeito) {
            brincoNaoGravado_.clear();
            MostraResultado(DesfechoDe(resultadoGravado), sequenciaGravada);
        } else {
            MostraResultado(pendente_ ? Desfecho::SemResposta : Desfecho::NaoGravado);
        }
        // The hand-off's call-log rows stay on record whatever became of the registration
        // (while that is unknown, they wait for the answer).
        if (!pendente_) AssentaLogEcoTrace(registrado);
        proximaSequencia_ = Value();
        // A refusal may come from another station's work: the whole day shows it.
        AtualizaQuadroDoDia(tela["lblDescricaoLote"].text, "", registrado && !desfeito ? idRegistrado : Value());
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
            MensagemTecnica(mensagens::GravacaoSemResposta + NomePendente() + mensagens::GravacaoSemRespostaFim,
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
        const std::string texto = nome + (falha.empty() ? std::string(mensagens::PendenteGravada)
                                                        : mensagens::PendenteGravadaSemEtiqueta + p.sequencia);
        Mensagem(texto, falha.empty() ? ui::cores::Verde : Vermelho, false);
        MostraResultado(DesfechoDe(p.registro.resultadoClassificacao.toText()), p.sequencia);
        if (brincoNaoGravado_ == p.brinco) brincoNaoGravado_.clear();
        RegistraDesfecho(sys::NivelEvento::Info, p.sequencia, p.brinco, texto);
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
    MostraResultado(Desfecho::NaoGravado);
    MensagemTecnica("", Neutra, 11);
    RegistraDesfecho(sys::NivelEvento::Erro, p.sequencia, p.brinco, texto);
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
    return RegistroGravado(pendente_->id);
}

std::optional<bool> TF_PontoControleRastreabilidade1::RegistroGravado(const Value& idRegistroAbate) {
    try {
        db::Query gravado(servicos_.db, Q_RegistroGravado);
        gravado.param("ID_REGISTRO_ABATE").setFloat(idRegistroAbate.toDouble());
        gravado.open();
        return !gravado.eof();
    } catch (const db::DatabaseError&) {
        return std::nullopt;
    }
}

void TF_PontoControleRastreabilidade1::RegistraEtiquetaNaoImpressa(const std::string& lote, const std::string& sequencia,
                                                                   const std::string& brinco, const std::string& falha) {
    sys::RegistraEvento(sys::NivelEvento::Erro, {lote, sequencia},
                        mensagens::EtiquetaNaoImpressa + sequencia + " (brinco " + brinco + "): " + falha);
    tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
}

void TF_PontoControleRastreabilidade1::AtualizaQuadroDoDia(const std::string& lote, const std::string& sequencia,
                                                           const Value& idRegistrado) {
    // The grid is only a view: failing to refresh it changes nothing stored.
    try {
        if (!idRegistrado.isNull()) AcrescentaSequenciaGerada(idRegistrado);
        else if (!servicos_.db.lost()) AtualizaSequenciasGeradas();
    } catch (const std::exception& e) {
        sys::RegistraEvento(sys::NivelEvento::Aviso, {lote, sequencia},
                            std::string("Quadro do dia não atualizado: ") + e.what());
    }
}

std::int64_t ChaveRegistroDia(const db::DateTime& dataAbate) { return kChaveRegistroAbate + dataAbate.dayNumber(); }

void TF_PontoControleRastreabilidade1::RegistraAbate() {
    db::Connection& c = servicos_.db;
    TRegistroAbate& r = RegistroAbate;
    // Texts longer than their columns: one engine would store them, the other fail at
    // the insert. Both refuse them here, naming the field.
    struct Limite {
        const Value& valor;
        std::size_t maximo;
        const char* campo;
        int passo;
    };
    const Limite limites[] = {{r.numeroBrinco, 40, "BRINCO", teclas::F2},
                              {r.numeroCracha, 20, "CRACHÁ", teclas::F4},
                              {r.tagRFID, 20, "IDENTIFICADOR RFID", teclas::F4},
                              {r.sexo.value, 1, "SEXO", teclas::F5}};
    for (const Limite& l : limites) {
        if (l.valor.isNull() || caracteres(l.valor.toText()) <= l.maximo) continue;
        Mensagem(std::string("O ") + l.campo + " tem mais de " + std::to_string(l.maximo) +
                     " caracteres e não pode ser gravado!",
                 Vermelho);
        operacaoTela.atalhoAcionado = l.passo;
        DestacaAtalhos();
        throw LeituraAbandonada{};
    }
    c.rollback();
    passoRegistro_ = "ler a integração EcoTrace";
    bool comEcoTrace = false;
    {
        db::Query ecotrace(c, Q_TestaMetodo);
        AbreDoLote(ecotrace);
        comEcoTrace = !ecotrace.eof();
    }
    // The hand-off runs inside the day's lock: a station waits at least as long as the
    // worst hand-off of another (three attempts of login and request at their time-outs).
    const int espera = comEcoTrace ? std::max(EsperaBloqueioMs(), kEsperaComEcoTraceMs) : EsperaBloqueioMs();
    passoRegistro_ = "reservar o dia de abate";
    db::Transaction transacao(c, {.serialized = true, .lockKey = ChaveRegistroDia(dataAbate_), .lockWaitMs = espera});

    passoRegistro_ = "conferir o brinco, o crachá e o lote";
    if (!r.DIA.idDIA.isNull()) {
        db::Query duplicado(c, Q_DiaRegistrado);
        duplicado.param("DATA_ABATE").setDate(dataAbate_);
        duplicado.param("ID_DIA").setFloat(r.DIA.idDIA.toDouble());
        duplicado.open();
        if (!duplicado.eof()) {
            tela["lblMensagem"].text = std::string(mensagens::BrincoJaRegistrado) + duplicado.value("SEQUENCIA_ABATE").toText();
            operacaoTela.atalhoAcionado = teclas::F2;
            DestacaAtalhos();
            throw std::runtime_error(kRecusaMostrada);
        }
    }
    // Two stations may have read the same badge: only one registers it on the date.
    const std::string cracha = aparado(r.numeroCracha.toText());
    if (!igual(Parametros.metodoIdentificaAnimalAbate, "E") && !cracha.empty() && cracha != "?") {
        db::Query lido(c, Q_CrachaRegistrado);
        lido.param("CRACHA").setText(cracha);
        lido.param("DATA_ABATE").setDate(dataAbate_);
        lido.open();
        if (!lido.eof()) {
            char data[16];
            std::snprintf(data, sizeof data, "%02d/%02d/%04d", dataAbate_.day(), dataAbate_.month(), dataAbate_.year());
            Mensagem(std::string(mensagens::CrachaJaLido) + data + ") !", Neutra);
            operacaoTela.leuCracha = false;
            r.numeroCracha = Value();
            operacaoTela.atalhoAcionado = teclas::F4;
            DestacaAtalhos();
            throw LeituraAbandonada{};
        }
    }
    // In per-lot numbering a lot never numbers past its block: once its heads are all
    // registered (another station may have taken the last one), it takes no more.
    if (NumeracaoPorLote() && !r.quantidadeCbLote.isNull()) {
        db::Query abatidos(c, Q_AbatidosLote);
        abatidos.param("ID_LOTE_ABATE").setFloat(numeroOuZero(r.idLoteAbate));
        abatidos.param("DATA_ABATE").setDate(dataAbate_);
        abatidos.open();
        if (abatidos.value("ABATIDOS").toInt() >= r.quantidadeCbLote.toInt()) {
            Mensagem(mensagens::LoteEsgotado, Vermelho);
            operacaoTela.atalhoAcionado = teclas::F3;
            DestacaAtalhos();
            throw LeituraAbandonada{};
        }
    }
    passoRegistro_ = "calcular a sequência";
    r.idRegistroAbate = Value(connection::ProximoValorSequence(c, "VELTA_PEC.SQ_REGISTRO_ABATE"));
    CalculaSequenciaAbate();
    // Nor a number past the block's end (a row of the block deleted, or of another day).
    if (NumeracaoPorLote() && !fimBlocoLote_.isNull() && !r.sequenciaAbate.isNull() &&
        r.sequenciaAbate.toInt() > fimBlocoLote_.toInt()) {
        Mensagem(mensagens::LoteEsgotado, Vermelho);
        operacaoTela.atalhoAcionado = teclas::F3;
        DestacaAtalhos();
        throw LeituraAbandonada{};
    }
    // Two stations may have read the same RFID tag for this lot: checked again here.
    if (!ValidaTagRFID()) throw LeituraAbandonada{};
    const std::string resultado = ResultadoClassificacao();
    r.resultadoClassificacao = Value(resultado);

    passoRegistro_ = "gravar o registro do animal";
    db::Query insere(c, Q_RegistroAbateInsert);
    flutuante(insere.param("ID_REGISTRO_ABATE"), r.idRegistroAbate);
    insere.param("DATA_ABATE").setDate(dataAbate_);
    inteiro(insere.param("MANUAL"), Value(operacaoTela.brincoManual));
    flutuante(insere.param("CODIGO_EMPRESA"), Parametros.defaultCompany);
    texto(insere.param("NUMERO_BRINCO"), r.numeroBrinco);
    if (r.sequenciaAbate.isNull() || r.sequenciaAbate.toDouble() == 0) CalculaSequenciaAbate();
    if (igual(Parametros.metodoIdentificaAnimalAbate, "E") && igual(Parametros.pontoLeituraCracha, 1)) {
        char cracha[32];
        std::snprintf(cracha, sizeof cracha, "%04lld", static_cast<long long>(r.sequenciaAbate.toInt()));
        insere.param("CRACHA").setText(cracha);
        r.crachaGravado = Value(std::string(cracha));
    } else {
        texto(insere.param("CRACHA"), r.numeroCracha);
        r.crachaGravado = r.numeroCracha;
    }
    flutuante(insere.param("ID_LOTE_ABATE"), r.idLoteAbate);
    flutuante(insere.param("SEQUENCIA_ABATE"), r.sequenciaAbate);
    inteiro(insere.param("ID_DIA"), r.DIA.idDIA);
    texto(insere.param("SEXO"), r.sexo.value);
    flutuante(insere.param("ID_IDADE"), r.idade.idFaixa);
    inteiro(insere.param("IDADE_MESES"), r.idade.meses);
    inteiro(insere.param("ID_RACA"), r.raca.idRaca);
    insere.param("RESULTADO_CLASSIFICACAO").setText(resultado);
    flutuante(insere.param("ID_LINHA_ABATE"), r.idLinhaAbate);
    flutuante(insere.param("ID_ESPECIE"), r.especie.idEspecieGado);
    flutuante(insere.param("ID_RECEBIMENTO_GADO"), r.id_recebimento_gado);
    texto(insere.param("TAG_RFID"), r.tagRFID);
    if (aparado(r.tagRFID.toText()).empty()) insere.param("TAG_RFID").clear();
    flutuante(insere.param("ID_TIPIFICACAO"), r.Tipificacao.idTipificacao);
    flutuante(insere.param("ID_QUALIDADE"), r.Qualidade.idQualidade);
    insere.execute();

    passoRegistro_ = "gravar o histórico de anomalias";
    GravaHistoricoAnomalias(r.idRegistroAbate, resultado);

    if (comEcoTrace) {
        passoRegistro_ = kPassoEcoTrace;
        try {
            ecoTrace.LoteCorrelacionamentoEcoTrace = static_cast<int>(Value(tela["lblDescricaoLote"].text).toInt());
            EnviaCorrelacionamentoEcoTrace();
        } catch (...) {
            Mensagem(mensagens::FalhaEcotrace, Vermelho);
            operacaoTela.atalhoAcionado = teclas::F12;
            DestacaAtalhos();
            throw;
        }
    }
    passoRegistro_ = kPassoCommit;
    transacao.commit();
}

}  // namespace controlpoint
