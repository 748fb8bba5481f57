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
    q.param("ID_LOTE_ABATE").setFloat(idLoteAbate.isNull() ? 0 : idLoteAbate.toDouble());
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
    db::Query q(servicos_.db, Q_MotivoDesclassifica);
    for (TAnomaliaItem* item : {&a.DIA, &a.sexo, &a.sexoRecebimento, &a.idade, &a.raca}) {
        q.param("SIGLA_MOTIVO").setText(item->siglaMotivo);
        q.param("SIGLA_DESTINO").setText(destino);
        q.open();
        if (!q.eof()) item->validar = igual(q.value("DESCLASSIFICA"), 1);
    }
    const Value& cronologia = RegistroAbate.destino.motivoDesclassCronologia;
    if (!cronologia.isNull()) {
        q.param("SIGLA_MOTIVO").setText(cronologia.toText());
        q.param("SIGLA_DESTINO").setText(destino);
        q.open();
        if (!q.eof()) a.cronologia.validar = igual(q.value("DESCLASSIFICA"), 1);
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
        itens.push_back({codigo, codigo, false});
    for (ui::ListItem& item : itens) item.checked = true;
    MarcaDesclassificacaoCalha();
}

}  // namespace controlpoint
