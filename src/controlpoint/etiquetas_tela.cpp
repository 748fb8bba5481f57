// The screen's side of the labels: it hands its state to the label printing, and runs
// the tool-bar reprints and printer dialogs.

#include <cmath>
#include <optional>

#include "controlpoint/componentes.h"
#include "controlpoint/consultas_etiquetas.h"
#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "labels/impressao_etiquetas.h"
#include "labels/layout_etiqueta.h"
#include "platform/sys/station_log.h"
#include "platform/sys/text.h"
#include "printing/canal_impressao.h"
#include "printing/dialogos_impressao.h"
#include "printing/impressao_grf.h"

namespace controlpoint {

namespace {

// The values are given by position, so their order here must follow what TelaEtiquetas expects.
// The slaughter date and the station's text are worked out at the call, which is why each printing
// builds its own context instead of keeping one.
etiquetas::TelaEtiquetas contexto(TF_PontoControleRastreabilidade1& t, db::Connection& db,
                                  ui::Dialogs& dialogs) {
    return {db,
            dialogs,
            t.tela,
            t.Parametros,
            t.RegistroAbate,
            t.corridaEtiquetas,
            t.dataAbate(),
            t.Parametros.estacao.toText()};
}

// The read one new label's printing sends, built from the layout as this station keeps
// it for the lot and day (etiquetas::CacheLayouts); none when it has not read it yet.
std::optional<db::Statement> leituraDaEtiqueta(db::Connection& c,
                                               const etiquetas::CacheLayouts& cache,
                                               const db::Value& layout, const db::Value& novo,
                                               const etiquetas::FonteEtiqueta& fonte) {
    // The caches are keyed by whole layout numbers, so a null or non-numeric layout has no entry
    // to look for and yields no read.
    if (layout.isNull() || !layout.numeric()) return std::nullopt;
    // Truncated, not rounded, to form the key: 12.7 looks up layout 12.
    const auto id = static_cast<long long>(std::trunc(numeroOuZero(layout)));
    if (!igual(novo, 1)) {
        // A fixed-width layout: its line query.
        const auto linhas = cache.linhas.find(id);
        if (linhas == cache.linhas.end()) return std::nullopt;
        db::Query q(c, linhas->second);
        etiquetas::VincularParametrosPadrao(q, fonte);
        // Only the bound statement is handed back; the query is not opened here.
        return q.statement();
    }
    // A template layout: its data query, given the values its layout SQL was bound with.
    const auto sql = cache.sql.find(id);
    const auto modelo = cache.modelos.find(id);
    // Both the layout SQL and the template must be cached, and the template must carry a data
    // query; lacking one of them, there is no read to build.
    if (sql == cache.sql.end() || modelo == cache.modelos.end() || modelo->second.sql.empty())
        return std::nullopt;
    // This query is never opened here. It exists so that the standard binding fills its
    // parameters, from which the data query's are then copied.
    db::Query padrao(c, sql->second);
    etiquetas::VincularParametrosPadrao(padrao, fonte);
    db::Query dados(c, modelo->second.sql);
    // The loop walks a copy of the parameter list because its body writes to the parameters of the
    // same query.
    for (const db::Param& p : std::vector<db::Param>(dados.params())) {
        const db::Param* valor = nullptr;
        // Names match whatever their case, so id_lote finds ID_LOTE. The search does not stop at
        // the first match: if a name occurs twice, the last one gives the value.
        for (const db::Param& v : padrao.params())
            if (sys::upper(v.name) == sys::upper(p.name)) valor = &v;
        // One parameter without a source drops the whole read, so a half-bound statement never
        // reaches the caller.
        if (!valor) return std::nullopt;
        // The type goes along with the value, so the data query is bound just as the layout SQL
        // was, also when the value is null.
        dados.param(p.name).type = valor->type;
        dados.param(p.name).value = valor->value;
    }
    return dados.statement();
}

}  // namespace

// Gathers, without running them, the reads that the labels of one registration will need: at most
// two, identification before hide. A label whose layout is not cached is simply left out, so a
// short or empty list is a normal result and not an error.
std::vector<db::Statement> LeiturasDasEtiquetas(TF_PontoControleRastreabilidade1& t,
                                                db::Connection& c, const db::Value& id,
                                                const db::Value& cracha) {
    std::vector<db::Statement> leituras;
    const TParametros& p = t.Parametros;
    const etiquetas::CacheLayouts& cache = t.corridaEtiquetas.layouts;
    // The cache serves a single lot and day: lot 123 gives the key "123|" followed by the ISO
    // date. On a different key its layouts belong to another lot or day, and nothing is built from
    // them.
    if (cache.chave != t.RegistroAbate.idLoteAbate.toText() + "|" + t.dataAbate().date().isoDate())
        return leituras;
    etiquetas::FonteEtiqueta fonte;
    fonte.dataAbate = t.dataAbate();
    fonte.empresa = p.defaultCompany;
    // The registration's id comes from the caller, not from RegistroAbate; the badge number falls
    // back to RegistroAbate when the caller's is null.
    fonte.idRegistroAbate = id;
    fonte.cracha = cracha.isNull() ? t.RegistroAbate.numeroCracha : cracha;
    auto junta = [&](std::optional<db::Statement> s) {
        if (s) leituras.push_back(std::move(*s));
    };
    if (igual(p.metodoIdentificaAnimalAbate, "E") && !igual(p.layout_etiqueta_ativo, 0))
        junta(leituraDaEtiqueta(c, cache, p.idLayoutEtqIdentificaAbate, p.novo_layout, fonte));
    // The hide label does not depend on the identification method: it needs the station's setting,
    // the registration's own flag and a layout that is not switched off.
    if (numeroOuZero(p.imprimir_etiqueta_couro_p1) != 0 &&
        t.RegistroAbate.ImprimirEtiquetaCouro != 0 && !igual(p.layout_etiqueta_couro_ativo, 0))
        junta(leituraDaEtiqueta(c, cache, p.layout_etiqueta_couro, p.novo_layout_etiqueta_couro,
                                fonte));
    return leituras;
}

// Runs one label's printing and turns its outcome into the status text. An exception marks the
// failure and goes on to the caller; a false result leaves the previous status as it was; an
// unconfirmed label still returns true.
bool TF_PontoControleRastreabilidade1::ComStatusEtiqueta(const std::string& rotulo,
                                                         const std::string& porta,
                                                         const std::function<bool()>& imprime) {
    // The port as the operator knows it.
    const std::string onde = rotulo + (porta.empty() ? printing::kImpressoraSistema
                                                     : printing::NomeDaPorta(porta, true));
    bool impressa = false;
    try {
        impressa = imprime();
    } catch (...) {
        corridaEtiquetas.status = onde + " – FALHOU";
        corridaEtiquetas.falhou = true;
        throw;
    }
    if (impressa && !corridaEtiquetas.naoConfirmada.empty()) {
        // Counted as printed (nothing undone), but the operator looks at the printer.
        corridaEtiquetas.status = onde + " – NÃO CONFIRMADA";
        corridaEtiquetas.falhou = true;
        corridaEtiquetas.avisoNaoConfirmada = corridaEtiquetas.naoConfirmada;
        MensagemTecnica(std::string(mensagens::MensagemTecnica) + corridaEtiquetas.naoConfirmada,
                        ui::cores::Vermelho, 11);
        sys::logEvent(sys::EventLevel::Warning,
                      {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                      onde + " – " + corridaEtiquetas.naoConfirmada);
    } else if (impressa && corridaEtiquetas.avisoNaoConfirmada.empty()) {
        // Reached only while no unconfirmed notice is standing. If the identification label was
        // unconfirmed and the hide label then prints well, the status keeps the first label's
        // warning, because only the next identification label clears the notice.
        corridaEtiquetas.status = onde + " – OK";
        corridaEtiquetas.falhou = false;
    }
    return impressa;
}

std::vector<double> TF_PontoControleRastreabilidade1::LayoutsACarimbar() {
    return etiquetas::LayoutsNaoCarimbados(servicos_.db,
                                           etiquetas::LayoutsDoRegistro(Parametros, RegistroAbate));
}

void TF_PontoControleRastreabilidade1::MarcaCarimbados(const std::vector<double>& layouts) {
    etiquetas::MarcaCarimbados(servicos_.db, layouts);
}

bool TF_PontoControleRastreabilidade1::ImprimirEtiquetaIdentificacao() {
    // An animal's labels start with its identification label.
    corridaEtiquetas.avisoNaoConfirmada.clear();
    auto c = contexto(*this, servicos_.db, servicos_.dialogs);
    // The lambda holds the local context by reference, which works because ComStatusEtiqueta calls
    // it before returning; it must not be stored for later.
    return ComStatusEtiqueta("Etiqueta: ", Parametros.portaImpressora,
                             [&] { return etiquetas::ImprimirEtiquetaIdentificacao(c); });
}

bool TF_PontoControleRastreabilidade1::ImprimirEtiquetaCouro() {
    auto c = contexto(*this, servicos_.db, servicos_.dialogs);
    return ComStatusEtiqueta("Etiqueta do couro: ", Parametros.portaImpressoraCouro,
                             [&] { return etiquetas::ImprimirEtiquetaCouro(c); });
}

void TF_PontoControleRastreabilidade1::B_ImpressoraClick() {
    if (!igual(Parametros.imprimir_etiqueta_couro_p1, 1)) {
        printing::TF_Impressora dialogo;
        dialogo.Executa(servicos_.dialogs, Parametros.portaImpressora);
    } else {
        printing::TF_ImpressoraCouro dialogo;
        dialogo.Executa(servicos_.dialogs, Parametros.portaImpressora,
                        Parametros.portaImpressoraCouro);
    }
}

// Leaves the choice in two flags of corridaEtiquetas, which both reprint buttons read afterwards.
// Without hide labels there is nothing to choose: identification stays on and no dialog opens. The
// callers take both flags off as a cancelled reprint.
void TF_PontoControleRastreabilidade1::EscolheEtiquetas() {
    corridaEtiquetas.vReimprimirEtiquetaCouro = false;
    corridaEtiquetas.vReimprimirEtiquetaIdentificacao = true;
    if (igual(Parametros.imprimir_etiqueta_couro_p1, 1)) {
        printing::TF_SelecionarEtiqueta dialogo;
        dialogo.Executa(servicos_.dialogs, corridaEtiquetas.vReimprimirEtiquetaIdentificacao,
                        corridaEtiquetas.vReimprimirEtiquetaCouro);
    }
}

// Prints nothing itself: it records which labels are wanted, then opens the sequence field and
// asks the operator for the animal's number.
void TF_PontoControleRastreabilidade1::B_SegundaViaClick() {
    Trabalho trabalho(*this);
    EscolheEtiquetas();
    if ((corridaEtiquetas.vReimprimirEtiquetaIdentificacao ||
         corridaEtiquetas.vReimprimirEtiquetaCouro) &&
        igual(Parametros.metodoIdentificaAnimalAbate, "E")) {
        tela["PanelSequenciaAbate"].visible = true;
        ui::Control& sequencia = tela["edtSequenciaAbate"];
        sequencia.fontColor = ui::cores::Azul;
        sequencia.enabled = true;
        tela["PanelSequenciaAbate"].enabled = true;
        // On a second click the field may already have the focus; remembering it then would lose
        // the control that had the focus before the reprint.
        if (tela.focused() != "edtSequenciaAbate") focoAntesDaReimpressao_ = tela.focused();
        Foca("edtSequenciaAbate");
        Mensagem(mensagens::DigiteSequencia, ui::cores::Azul);
    } else if (!corridaEtiquetas.vReimprimirEtiquetaIdentificacao &&
               !corridaEtiquetas.vReimprimirEtiquetaCouro) {
        Mensagem(mensagens::ReimpressaoCancelada);
    }
}

// Reprints at once, without asking for a sequence. If the identification label throws, the handler
// ends there and the hide label is not tried; if it merely returns false, the hide label still
// goes ahead.
void TF_PontoControleRastreabilidade1::B_UltimaEtiquetaClick() {
    Trabalho trabalho(*this);
    EscolheEtiquetas();
    std::string feitas;
    if (corridaEtiquetas.vReimprimirEtiquetaIdentificacao &&
        igual(Parametros.metodoIdentificaAnimalAbate, "E")) {
        corridaEtiquetas.ultimaEtiqueta = true;
        if (ImprimirEtiquetaIdentificacao()) feitas = "identificação";
    }
    if (corridaEtiquetas.vReimprimirEtiquetaCouro) {
        // Set here as well, since the identification branch may have been skipped.
        corridaEtiquetas.ultimaEtiqueta = true;
        // With both labels printed the text reads "identificação e couro"; with the hide label
        // alone, just "couro".
        if (ImprimirEtiquetaCouro()) feitas += feitas.empty() ? "couro" : " e couro";
    }
    // Whatever key or button asked for it, a reprint says what it printed, and the log keeps it.
    if (!corridaEtiquetas.vReimprimirEtiquetaIdentificacao &&
        !corridaEtiquetas.vReimprimirEtiquetaCouro && feitas.empty()) {
        Mensagem(mensagens::ReimpressaoCancelada);
    } else if (!feitas.empty()) {
        const std::string texto = std::string(mensagens::UltimaEtiquetaReimpressa) + feitas + ")";
        Mensagem(texto, ui::cores::Verde, false);
        RegistraMensagens();
    }
}

void TF_PontoControleRastreabilidade1::B_CarregarGRFClick() {
    Trabalho trabalho(*this);
    printing::CarregarGRF(servicos_.db, servicos_.dialogs, FLayout_EXP_GRF);
}

void TF_PontoControleRastreabilidade1::VerificaGRF() {
    // A station whose user cannot read the graphic packages has no use for the button.
    try {
        // Only whether the query opens matters. Its rows are never read, so a layout without
        // packages leaves the button visible.
        db::Query q(
            servicos_.db,
            "SELECT EXG.ID_PACOTE_GRF FROM VELTA_VEN.LAYOUT_EXP_GRF EXG JOIN VELTA_PCP.PACOTE_GRF "
            "GRF "
            "ON GRF.ID_PACOTE_GRF = EXG.ID_PACOTE_GRF WHERE EXG.ID_LAYOUT_EXP = :ID_LAYOUT_EXP");
        q.param("ID_LAYOUT_EXP").setFloat(FLayout_EXP_GRF);
        q.open();
    } catch (const std::exception&) {
        tela["B_CarregarGRF"].visible = false;
    }
}

}  // namespace controlpoint
