// Disqualification: the lot's identification codes, which motives the destination
// counts, and the reasons the operator marks at the rail.

#include "controlpoint/control_point.h"

namespace controlpoint {

namespace {

// The lot's ID_DESTINO_ABATE is matched against the view's ID_DESTINO_PROCEDENCIA, so the codes
// belong to the destination and two lots with the same destination share them.
constexpr const char* Q_SiglaRastreabilidade = R"(
SELECT V.SIGLA,
       V.IDENTIFICACAO_SIGLA
  FROM VELTA_PEC.V_SIGLA_IDENT_RASTREABILIDADE V
  JOIN VELTA_PEC.LOTE_ABATE LO ON V.ID_DESTINO_PROCEDENCIA = LO.ID_DESTINO_ABATE
 WHERE LO.ID_LOTE_ABATE = :ID_LOTE_ABATE)";

// A motive whose ATIVO is null counts as active, while an inactive one gives no row.
// MotivoDoDestino therefore reports an inactive motive exactly like one the destination does not
// list.
constexpr const char* Q_MotivoDesclassifica = R"(
SELECT DM.DESCLASSIFICA
  FROM VELTA_PEC.DESTINO_ABATE_MOTIVO DM
  JOIN VELTA_PEC.DESTINO_ABATE D ON D.ID_DESTINO_ABATE = DM.ID_DESTINO_ABATE
  JOIN VELTA_PEC.MOTIVO_DESCLASSIFICACAO M ON M.SIGLA = DM.MOTIVO_DESCLASSIFICACAO
 WHERE DM.MOTIVO_DESCLASSIFICACAO = :SIGLA_MOTIVO
   AND D.SIGLA = :SIGLA_DESTINO
   AND COALESCE(M.ATIVO, 1) = 1)";

}  // namespace

// ResultadoClassificacao and HistoricoAnomalias compare the animal's number with the texts kept
// here, so they must be loaded for the current lot before either runs.
void TF_PontoControleRastreabilidade1::CarregaSiglasRastreabilidade(const Value& idLoteAbate) {
    db::Query q(servicos_.db, Q_SiglaRastreabilidade);
    q.param("ID_LOTE_ABATE").setFloat(numeroOuZero(idLoteAbate));
    q.open();
    TSiglaRastreabilidade& s = SiglaRastreabilidade;
    // The default texts apply when the query gives no row whatever; a single row is enough to skip
    // them.
    if (q.eof()) {
        s = {"NR", "SB", "SB-EX"};
        return;
    }
    // A code the destination does not list keeps the value it had.
    for (q.first(); !q.eof(); q.next()) {
        const std::string sigla = q.value("SIGLA").toText();
        const std::string texto = q.value("IDENTIFICACAO_SIGLA").toText();
        if (sigla == "NR")
            s.NR = texto;
        else if (sigla == "SB")
            s.SB = texto;
        else if (sigla == "SB-EX")
            s.SB_EX = texto;
    }
}

void TF_PontoControleRastreabilidade1::CarregaValidacoesDestino() {
    TAnomalia& a = RegistroAbate.anomalias;
    a.validarPreAbate = true;
    // Switching these checks off first keeps flags of an earlier destination from surviving when a
    // motive has no row or the method returns early. The pre-slaughter check starts on, and no
    // motive lookup here changes it.
    for (TAnomaliaItem* item :
         {&a.DIA, &a.sexo, &a.idade, &a.raca, &a.cronologia, &a.sexoRecebimento})
        item->validar = false;
    const std::string destino = RegistroAbate.destino.siglaDestinoAbate.toText();
    if (RegistroAbate.idLoteAbate.isNull() || destino.empty()) return;
    for (TAnomaliaItem* item : {&a.DIA, &a.sexo, &a.sexoRecebimento, &a.idade, &a.raca}) {
        // No row leaves the check off, and so does a DESCLASSIFICA other than 1.
        if (const auto desclassifica = MotivoDoDestino(item->siglaMotivo))
            item->validar = igual(*desclassifica, 1);
    }
    // The chronology motive comes from the destination's own record, not from the item's
    // siglaMotivo, which is why it stays out of the loop above.
    const Value& cronologia = RegistroAbate.destino.motivoDesclassCronologia;
    if (!cronologia.isNull()) {
        if (const auto desclassifica = MotivoDoDestino(cronologia.toText()))
            a.cronologia.validar = igual(*desclassifica, 1);
    }
    a.formaClassificacao = a.DIA.validar ? "DIA" : "GTA";
}

// HistoricoAnomalias reads the checked rail motives only while this flag is set.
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
    if (Q_MotivoDesclassificacao.active() &&
        Q_MotivoDesclassificacao.locate("SIGLA", Value(codigo)))
        itens.push_back({codigo, NomeDoMotivo(Q_MotivoDesclassificacao), false});
    for (ui::ListItem& item : itens) item.checked = true;
    MarcaDesclassificacaoCalha();
}

}  // namespace controlpoint

namespace controlpoint {

namespace {

// A failed check counts against the animal only if CarregaValidacoesDestino found that the
// destination counts it.
bool reprova(const TAnomaliaItem& item) {
    return item.validar && item.desclassificado;
}

}  // namespace

// The order of the tests matters: a number equal to one of the codes decides the result before any
// anomaly is looked at. With the default texts, "SB" gives "NR" and "SB-EX" gives "EX", even for
// an animal whose DIA check failed.
std::string TF_PontoControleRastreabilidade1::ResultadoClassificacao() const {
    const std::string numero = RegistroAbate.numeroBrinco.toText();
    const auto& s = SiglaRastreabilidade;
    if (numero == s.SB || numero == s.NR) return "NR";
    if (numero == s.SB_EX) return "EX";
    const TAnomalia& a = RegistroAbate.anomalias;
    const bool ne = (a.validarPreAbate && a.desclassificadoPreAbate) || reprova(a.DIA) ||
                    reprova(a.sexo) || reprova(a.idade) || reprova(a.raca) || reprova(a.cronologia);
    return ne ? "NE" : "EX";
}

// An empty result means there is no active row for this motive and destination, which differs from
// a row whose flag is not 1. The rail motives depend on that difference: the first writes no
// history row, the second writes one with "EX".
std::optional<Value> TF_PontoControleRastreabilidade1::MotivoDoDestino(const std::string& motivo) {
    db::Query q(servicos_.db, Q_MotivoDesclassifica);
    q.param("SIGLA_MOTIVO").setText(motivo);
    q.param("SIGLA_DESTINO").setText(RegistroAbate.destino.siglaDestinoAbate.toText());
    AbreDoLote(q);
    if (q.eof()) return std::nullopt;
    return q.value("DESCLASSIFICA");
}

std::vector<registro::LinhaHistorico> TF_PontoControleRastreabilidade1::HistoricoAnomalias(
    const std::string& resultado) {
    std::vector<registro::LinhaHistorico> linhas;
    auto linha = [&](const std::string& motivo, const std::string& r, const char* ponto) {
        linhas.push_back({motivo, r, ponto});
    };
    const TAnomalia& a = RegistroAbate.anomalias;
    const std::string numero = RegistroAbate.numeroBrinco.toText();
    const auto& s = SiglaRastreabilidade;
    // A code in place of a number suppresses the rows for DIA, sex, age, breed and pre-slaughter.
    // The rows for sex at receiving and for chronology are written either way.
    const bool codigo = EhSigla(numero);
    if (reprova(a.DIA) && !codigo) linha(a.DIA.siglaMotivo, resultado, "CAL");
    // Here the DIA failure counts without its validar flag, since the destination is asked about
    // the SB text instead. An SB-EX number is also looked up and recorded under the SB text.
    if (a.DIA.desclassificado && (numero == s.SB || numero == s.SB_EX) &&
        RegistroAbate.Gta.qtdDIAGTA > 0) {
        const auto desclassifica = MotivoDoDestino(s.SB);
        if (desclassifica && igual(*desclassifica, 1)) linha(s.SB, "NE", "CAL");
    }
    if (reprova(a.sexo) && !codigo) linha(a.sexo.siglaMotivo, resultado, "CAL");
    if (reprova(a.sexoRecebimento)) linha(a.sexoRecebimento.siglaMotivo, resultado, "CAL");
    if (reprova(a.idade) && !codigo) linha(a.idade.siglaMotivo, resultado, "CAL");
    // The chronology row carries the registration's result, like the other rows of this point.
    if (reprova(a.cronologia)) linha(a.cronologia.siglaMotivo, resultado, "CAL");
    if (reprova(a.raca) && !codigo) linha(a.raca.siglaMotivo, resultado, "CAL");
    if (a.desclassificadoCanaleta) {
        for (const ui::ListItem& item : tela["dblkDesclassificacao"].items) {
            if (!item.checked) continue;
            if (const auto desclassifica = MotivoDoDestino(item.key))
                linha(item.key, igual(*desclassifica, 1) ? "NE" : "EX", "CAL");
        }
    }
    // These rows keep the result stored with each pre-slaughter item and the point "CUR", unlike
    // the rail's rows, which are marked "CAL".
    if (a.desclassificadoPreAbate && a.validarPreAbate && !codigo) {
        for (const TAnomaliaItem& item : a.preAbate) {
            if (item.siglaMotivo.empty()) continue;
            const auto desclassifica = MotivoDoDestino(item.siglaMotivo);
            if (desclassifica && igual(*desclassifica, 1))
                linha(item.siglaMotivo, item.resultadoClassificacao, "CUR");
        }
    }
    return linhas;
}

}  // namespace controlpoint
