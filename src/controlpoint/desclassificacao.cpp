// Disqualification: the lot's identification codes, which motives the destination
// counts, and the reasons the operator marks at the rail.

#include "controlpoint/control_point.h"

namespace controlpoint {

namespace {

constexpr const char* Q_SiglaRastreabilidade = R"(
SELECT V.SIGLA,
       V.IDENTIFICACAO_SIGLA
  FROM VELTA_PEC.V_SIGLA_IDENT_RASTREABILIDADE V
  JOIN VELTA_PEC.LOTE_ABATE LO ON V.ID_DESTINO_PROCEDENCIA = LO.ID_DESTINO_ABATE
 WHERE LO.ID_LOTE_ABATE = :ID_LOTE_ABATE)";

constexpr const char* Q_MotivoDesclassifica = R"(
SELECT DM.DESCLASSIFICA
  FROM VELTA_PEC.DESTINO_ABATE_MOTIVO DM
  JOIN VELTA_PEC.DESTINO_ABATE D ON D.ID_DESTINO_ABATE = DM.ID_DESTINO_ABATE
  JOIN VELTA_PEC.MOTIVO_DESCLASSIFICACAO M ON M.SIGLA = DM.MOTIVO_DESCLASSIFICACAO
 WHERE DM.MOTIVO_DESCLASSIFICACAO = :SIGLA_MOTIVO
   AND D.SIGLA = :SIGLA_DESTINO
   AND COALESCE(M.ATIVO, 1) = 1)";

}  // namespace

void TF_PontoControleRastreabilidade1::CarregaSiglasRastreabilidade(const Value& idLoteAbate) {
    db::Query q(servicos_.db, Q_SiglaRastreabilidade);
    q.param("ID_LOTE_ABATE").setFloat(numeroOuZero(idLoteAbate));
    q.open();
    TSiglaRastreabilidade& s = SiglaRastreabilidade;
    if (q.eof()) {
        s = {"NR", "SB", "SB-EX"};
        return;
    }
    // A code the destination does not list keeps the value it had.
    for (q.first(); !q.eof(); q.next()) {
        const std::string sigla = q.value("SIGLA").toText();
        const std::string texto = q.value("IDENTIFICACAO_SIGLA").toText();
        if (sigla == "NR") s.NR = texto;
        else if (sigla == "SB") s.SB = texto;
        else if (sigla == "SB-EX") s.SB_EX = texto;
    }
}

void TF_PontoControleRastreabilidade1::CarregaValidacoesDestino() {
    TAnomalia& a = RegistroAbate.anomalias;
    a.validarPreAbate = true;
    for (TAnomaliaItem* item : {&a.DIA, &a.sexo, &a.idade, &a.raca, &a.cronologia, &a.sexoRecebimento})
        item->validar = false;
    const std::string destino = RegistroAbate.destino.siglaDestinoAbate.toText();
    if (RegistroAbate.idLoteAbate.isNull() || destino.empty()) return;
    for (TAnomaliaItem* item : {&a.DIA, &a.sexo, &a.sexoRecebimento, &a.idade, &a.raca}) {
        if (const auto desclassifica = MotivoDoDestino(item->siglaMotivo)) item->validar = igual(*desclassifica, 1);
    }
    const Value& cronologia = RegistroAbate.destino.motivoDesclassCronologia;
    if (!cronologia.isNull()) {
        if (const auto desclassifica = MotivoDoDestino(cronologia.toText()))
            a.cronologia.validar = igual(*desclassifica, 1);
    }
    a.formaClassificacao = a.DIA.validar ? "DIA" : "GTA";
}

void TF_PontoControleRastreabilidade1::MarcaDesclassificacaoCalha() {
    RegistroAbate.anomalias.desclassificadoCanaleta = true;
    AtualizaCoresAnomalias();
}

void TF_PontoControleRastreabilidade1::DesmarcaMotivos() {
    for (ui::ListItem& item : tela["dblkDesclassificacao"].items) item.checked = false;
}

void TF_PontoControleRastreabilidade1::MotivoLido(const std::string& codigo) {
    auto& itens = tela["dblkDesclassificacao"].items;
    // With many rail motives a reason code leaves exactly its own motive checked.
    if (itens.size() > 8) itens.clear();
    if (Q_MotivoDesclassificacao.active() && Q_MotivoDesclassificacao.locate("SIGLA", Value(codigo)))
        itens.push_back({codigo, NomeDoMotivo(Q_MotivoDesclassificacao), false});
    for (ui::ListItem& item : itens) item.checked = true;
    MarcaDesclassificacaoCalha();
}

}  // namespace controlpoint

namespace controlpoint {

namespace {

// A history row at most once per registration, motive and control point.
constexpr const char* Q_AuxiliarUpd = R"(
INSERT INTO VELTA_PEC.HISTORICO_ANOMALIA
       (ID_HISTORICO_ANOMALIA, ID_REGISTRO_ABATE, RESULTADO_CLASSIFICACAO, MOTIVO_DESCLASSIFICACAO, PONTO_CONTROLE)
SELECT nextval('velta_pec.sq_historico_anomalia'),
       :ID_REGISTRO_ABATE,
       CAST(:RESULTADO_CLASSIFICACAO AS VARCHAR(2)),
       CAST(:MOTIVO_DESCLASSIFICACAO AS VARCHAR(20)),
       CAST(COALESCE(:PONTO_CONTROLE, 'CAL') AS VARCHAR(3))
  FROM DUAL
 WHERE NOT EXISTS (SELECT 1
                     FROM VELTA_PEC.HISTORICO_ANOMALIA H
                    WHERE H.ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE
                      AND H.MOTIVO_DESCLASSIFICACAO = CAST(:MOTIVO_DESCLASSIFICACAO AS VARCHAR(20))
                      AND H.PONTO_CONTROLE = CAST(COALESCE(:PONTO_CONTROLE, 'CAL') AS VARCHAR(3))))";

bool reprova(const TAnomaliaItem& item) { return item.validar && item.desclassificado; }

}  // namespace

std::string TF_PontoControleRastreabilidade1::ResultadoClassificacao() const {
    const std::string numero = RegistroAbate.numeroBrinco.toText();
    const auto& s = SiglaRastreabilidade;
    if (numero == s.SB || numero == s.NR) return "NR";
    if (numero == s.SB_EX) return "EX";
    const TAnomalia& a = RegistroAbate.anomalias;
    const bool ne = (a.validarPreAbate && a.desclassificadoPreAbate) || reprova(a.DIA) || reprova(a.sexo) ||
                    reprova(a.idade) || reprova(a.raca) || reprova(a.cronologia);
    return ne ? "NE" : "EX";
}

std::optional<Value> TF_PontoControleRastreabilidade1::MotivoDoDestino(const std::string& motivo) {
    db::Query q(servicos_.db, Q_MotivoDesclassifica);
    q.param("SIGLA_MOTIVO").setText(motivo);
    q.param("SIGLA_DESTINO").setText(RegistroAbate.destino.siglaDestinoAbate.toText());
    AbreDoLote(q);
    if (q.eof()) return std::nullopt;
    return q.value("DESCLASSIFICA");
}

void TF_PontoControleRastreabilidade1::InsereHistorico(const Value& idRegistroAbate, const std::string& motivo,
                                                       const std::string& resultado, const char* pontoControle) {
    db::Query q(servicos_.db, Q_AuxiliarUpd);
    q.param("ID_REGISTRO_ABATE").setFloat(idRegistroAbate.toDouble());
    q.param("MOTIVO_DESCLASSIFICACAO").setText(motivo);
    q.param("PONTO_CONTROLE").setText(pontoControle);
    // A motive without a result stores null on both engines (Oracle kept '' as null).
    q.param("RESULTADO_CLASSIFICACAO").setText(resultado);
    if (resultado.empty()) q.param("RESULTADO_CLASSIFICACAO").clear();
    q.execute();
}

void TF_PontoControleRastreabilidade1::GravaHistoricoAnomalias(const Value& id, const std::string& resultado) {
    const TAnomalia& a = RegistroAbate.anomalias;
    const std::string numero = RegistroAbate.numeroBrinco.toText();
    const auto& s = SiglaRastreabilidade;
    const bool codigo = EhSigla(numero);
    if (reprova(a.DIA) && !codigo) InsereHistorico(id, a.DIA.siglaMotivo, resultado, "CAL");
    if (a.DIA.desclassificado && (numero == s.SB || numero == s.SB_EX) && RegistroAbate.Gta.qtdDIAGTA > 0) {
        const auto desclassifica = MotivoDoDestino(s.SB);
        if (desclassifica && igual(*desclassifica, 1)) InsereHistorico(id, s.SB, "NE", "CAL");
    }
    if (reprova(a.sexo) && !codigo) InsereHistorico(id, a.sexo.siglaMotivo, resultado, "CAL");
    if (reprova(a.sexoRecebimento)) InsereHistorico(id, a.sexoRecebimento.siglaMotivo, resultado, "CAL");
    if (reprova(a.idade) && !codigo) InsereHistorico(id, a.idade.siglaMotivo, resultado, "CAL");
    // The chronology row carries the registration's result, like the other rows of this point.
    if (reprova(a.cronologia)) InsereHistorico(id, a.cronologia.siglaMotivo, resultado, "CAL");
    if (reprova(a.raca) && !codigo) InsereHistorico(id, a.raca.siglaMotivo, resultado, "CAL");
    if (a.desclassificadoCanaleta) {
        for (const ui::ListItem& item : tela["dblkDesclassificacao"].items) {
            if (!item.checked) continue;
            if (const auto desclassifica = MotivoDoDestino(item.key))
                InsereHistorico(id, item.key, igual(*desclassifica, 1) ? "NE" : "EX", "CAL");
        }
    }
    if (a.desclassificadoPreAbate && a.validarPreAbate && !codigo) {
        for (const TAnomaliaItem& item : a.preAbate) {
            if (item.siglaMotivo.empty()) continue;
            const auto desclassifica = MotivoDoDestino(item.siglaMotivo);
            if (desclassifica && igual(*desclassifica, 1))
                InsereHistorico(id, item.siglaMotivo, item.resultadoClassificacao, "CUR");
        }
    }
}

}  // namespace controlpoint
