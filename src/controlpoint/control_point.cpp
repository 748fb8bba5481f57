#include "controlpoint/control_point.h"

#include "connection/base_forms.h"
#include "connection/shared_routines.h"
#include "lookup/pesquisa_lote.h"
#include "platform/db/query.h"

namespace controlpoint {

namespace {

constexpr const char* Q_MotivoDesclassificacao = R"(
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

}  // namespace

TF_PontoControleRastreabilidade1::TF_PontoControleRastreabilidade1(Servicos servicos)
    : servicos_(std::move(servicos)) {
    MontaTela(tela);
    vAlturaForm = tela.height;
    dataAbate_ = servicos_.clock.now().date();
}

TF_PontoControleRastreabilidade1::~TF_PontoControleRastreabilidade1() = default;

void TF_PontoControleRastreabilidade1::FormShow() {
    vCodigoBarraUSB.clear();
    dataAbate_ = connection::DataHoraServidor(servicos_.db).date();
    tela["edtDataAbate"].text = dataAbate_.isoDate();
    segundaVia = false;
    ultimaEtiqueta = false;
    tela["PanelSequenciaAbate"].visible = false;
    CarregaParametros();
    tela["B_Impressora"].visible =
        igual(Parametros.metodoIdentificaAnimalAbate, "E") && igual(Parametros.pontoLeituraCracha, 1);

    // The manual reasons, one unticked item per code.
    {
        db::Query q(servicos_.db, Q_MotivoDesclassificacao);
        q.open();
        auto& lista = tela["dblkDesclassificacao"].items;
        lista.clear();
        for (q.first(); !q.eof(); q.next()) {
            const std::string sigla = q.value("SIGLA").toText();
            lista.push_back({sigla, sigla, false});
        }
    }

    const bool cracha = igual(Parametros.metodoIdentificaAnimalAbate, "C");
    tela["lblCracha"].text = cracha ? "Crachá" : "Etiqueta";
    tela["pnlF4"].text = cracha ? "F4" : "";

    // Age legend: one line per age class; left empty when the classes cannot be read.
    {
        std::string legenda;
        try {
            db::Query q(servicos_.db, Q_LegendaIdade);
            q.open();
            for (q.first(); !q.eof(); q.next()) legenda += (legenda.empty() ? "" : "\n") + q.value("LEGENDA").toText();
        } catch (const db::DatabaseError&) {
        }
        tela["mmLegendaIdade"].text = legenda;
    }

    operacaoTela.atalhoAcionado = 0;
    const bool linhaTipificacao = igual(Parametros.NaoAlteraClassifPontoAnt, 1);
    tela["pnlLinhaTipificacaoQualidade"].visible = linhaTipificacao;
    tela.height = linhaTipificacao ? 742 : 664;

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

void TF_PontoControleRastreabilidade1::FormClose() {}

void TF_PontoControleRastreabilidade1::FormKeyDown(int& key, ui::Modifiers) {
    if (key >= ui::teclas::F1 && key <= ui::teclas::F12) {
        operacaoTela.atalhoAcionado = key;
        key = 0;
        ExecutaAtalho();
    }
}

void TF_PontoControleRastreabilidade1::FormKeyPress(char32_t& key) { connection::FormKeyPress(tela, key); }

void TF_PontoControleRastreabilidade1::ExecutaAtalho() {
    if (operacaoTela.atalhoAcionado == ui::teclas::F3) SelecionaLote();
}

void TF_PontoControleRastreabilidade1::SelecionaLote() {
    lookup::TF_PontoControlePesquisaLote dialogo(servicos_.db);
    try {
        dialogo.Q_PesquisaLote.param("EMPRESA").setText(Parametros.defaultCompany.toText());
        dialogo.Q_PesquisaLote.param("DATA_ABATE").setDate(dataAbate_);
        dialogo.AbreConsulta();
        if (aoAbrirPesquisaLote) aoAbrirPesquisaLote(dialogo);
        if (dialogo.ShowModal(servicos_.dialogs) && !dialogo.Q_PesquisaLote.eof()) {
            CopiaLote(dialogo.Q_PesquisaLote);
            if (RegistroAbate.idLoteAbate.isNull()) RegistroAbate.idLoteAbate = Value(0);
        }
    } catch (...) {
        operacaoTela.selecionouLoteAbate = !RegistroAbate.idLoteAbate.toText().empty();
        throw;
    }
    operacaoTela.selecionouLoteAbate = !RegistroAbate.idLoteAbate.toText().empty();
    AtualizaLabelsLote();
}

void TF_PontoControleRastreabilidade1::CopiaLote(const db::Query& lote) {
    TRegistroAbate& r = RegistroAbate;
    r.idOrdemCompraGado = lote.value("ID_ORDEM_COMPRA_GADO");
    r.ImprimirEtiquetaCouro = static_cast<std::int32_t>(
        lote.value("IMPRIMIR_ETIQUETA_COURO").isNull() ? 0 : lote.value("IMPRIMIR_ETIQUETA_COURO").toInt());
    tela["pnlEtiquetaCouroAtiva"].visible = r.ImprimirEtiquetaCouro == 1;
    r.idLoteAbate = lote.value("ID_LOTE_ABATE");
    r.numeroLoteAbate = lote.value("NUMERO_LOTE");
    r.quantidadeCbLote = lote.value("QUANTIDADE_CABECAS");
    r.quantidadeCbAbatidaLote = lote.value("QUANTIDADE_CABECAS_ABATIDAS");
    r.sequenciaLote = lote.value("SEQUENCIA_LOTE");
    r.destino.siglaDestinoAbate = lote.value("SIGLA_DESTINO_REBAIXADA");
    r.destino.siglaDestinoRebaixada = lote.value("SIGLA_DESTINO_REBAIXADA");
    r.destino.exigenciaCronologia = lote.value("EXIGENCIA_CRONOLOGIA");
    r.destino.mesMinimoCronologia = lote.value("MES_MININO_CRONOLOGIA");
    r.destino.mesMaximoCronologia = lote.value("MES_MAXIMO_CRONOLOGIA");
    r.destino.motivoDesclassCronologia = lote.value("MOTIVO_DESCLASS_CRONOLOGIA");
    r.qtdeMachoRecebimento = lote.value("QTDE_MACHO");
    r.qtdeFemeaRecebimento = lote.value("QTDE_FEMEA");
}

void TF_PontoControleRastreabilidade1::AtualizaLabelsLote() {
    const TRegistroAbate& r = RegistroAbate;
    tela["lblDescricaoLote"].text = r.sequenciaLote.toText();
    tela["lblDescricaoQtd"].text = r.quantidadeCbAbatidaLote.toText() + " - " + r.quantidadeCbLote.toText();
    tela["lblDescricaoDestino"].text = r.destino.siglaDestinoRebaixada.toText();
}

void TF_PontoControleRastreabilidade1::keyDown(const std::string&, int& key, ui::Modifiers modifiers) {
    if (tela.keyPreview) FormKeyDown(key, modifiers);
}

void TF_PontoControleRastreabilidade1::keyPress(const std::string&, char32_t& character) {
    if (tela.keyPreview) FormKeyPress(character);
}

void TF_PontoControleRastreabilidade1::enter(const std::string&) {}
void TF_PontoControleRastreabilidade1::exit(const std::string&) {}
void TF_PontoControleRastreabilidade1::change(const std::string&) {}

void TF_PontoControleRastreabilidade1::click(const std::string& control) {
    if (control == "B_Sair" || control == "Sair1") tela.close(ui::resultado::Cancel);
}

void TF_PontoControleRastreabilidade1::closeUp(const std::string&) {}
void TF_PontoControleRastreabilidade1::doubleClick(const std::string&) {}

}  // namespace controlpoint
