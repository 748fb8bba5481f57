// Clearing the current animal between registrations.

#include <utility>

#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "platform/sys/station_log.h"

namespace controlpoint {

void TF_PontoControleRastreabilidade1::LimpaDadosAnimal() {
    TRegistroAbate& r = RegistroAbate;
    r.idRegistroAbate = r.resultadoClassificacao = r.idLinhaAbate = Value();
    // After an untagged animal the next one keeps its attributes, unless the station
    // clears them for every animal.
    const bool limpa = !vDIAOldEhSigla() || igual(Parametros.limpa_brinco_primeiro_ponto, 1);
    AnotaMantidos(!limpa);
    if (limpa) {
        r.numeroBrinco = Value();
        r.sexo = TSexo{};
        r.idade = TIdade{};
        r.raca = TRaca{};
        r.DIA.sexo = TSexo{};
        r.DIA.idade.idFaixa = r.DIA.idade.codigoFaixa = r.DIA.idade.meses = Value();
        r.DIA.Raca = TRaca{};
        // What the lists no longer show is not stored either. The stamp (the truck the
        // animals came in) stays, shown, for the animals that follow.
        for (const char* lista : {"dblkRaca", "DBLkGenero", "DBLkTipificacao", "DBLkQualidade"})
            tela[lista].itemIndex = -1;
        r.especie = TEspecieGado{};
        r.Tipificacao = TTipificacao{};
        r.Qualidade = TQualidade{};
        tela["edtCracha"].text = "?";
        tela["edtSexo"].text = "";
        tela["edtIdade"].text = "";
        tela["lblDescricaoIdadeMeses"].text = "";
    }
    tela["dblkDesclassificacao"].items.clear();
    DesmarcaMotivos();
    r.DIA.idDIA = Value();
    TAnomalia& a = r.anomalias;
    a.desclassificadoPreAbate = false;
    a.desclassificadoCanaleta = false;
    for (TAnomaliaItem* item :
         {&a.DIA, &a.sexo, &a.idade, &a.raca, &a.cronologia, &a.sexoRecebimento})
        item->desclassificado = false;
    operacaoTela.leuBrinco = false;
}

namespace {

// The fields an animal may take over from the one before it, as the operator knows them.
// The stamp is not among them: it names the truck, and stays for the animals that follow.
constexpr std::pair<const char*, const char*> kCamposMantidos[] = {
    {"edtCracha", "Crachá"},        {"edtSexo", "Sexo"},      {"edtIdade", "Idade"},
    {"dblkRaca", "Raça"},           {"DBLkGenero", "Gênero"}, {"DBLkTipificacao", "Tipificação"},
    {"DBLkQualidade", "Qualidade"},
};

}  // namespace

std::string TF_PontoControleRastreabilidade1::TextoMostrado(const std::string& campo) const {
    const ui::Control& c = tela[campo];
    if (c.kind == ui::Kind::Edit || c.kind == ui::Kind::NumEdit) return c.text == "?" ? "" : c.text;
    return c.itemIndex >= 0 && c.itemIndex < static_cast<int>(c.items.size())
               ? c.items[static_cast<std::size_t>(c.itemIndex)].text
               : "";
}

void TF_PontoControleRastreabilidade1::AnotaMantidos(bool mantidos) {
    mantidos_.clear();
    if (!mantidos) return;
    for (const auto& [campo, nome] : kCamposMantidos)
        if (const std::string texto = TextoMostrado(campo); !texto.empty())
            mantidos_[campo] = texto;
}

std::string TF_PontoControleRastreabilidade1::CamposMantidos() const {
    std::string lista;
    for (const auto& [campo, nome] : kCamposMantidos) {
        const auto m = mantidos_.find(campo);
        if (m == mantidos_.end() || TextoMostrado(campo) != m->second) continue;
        lista += (lista.empty() ? "" : ", ") + std::string(nome) + " " + m->second;
    }
    return lista;
}

void TF_PontoControleRastreabilidade1::MarcaMantidos() {
    for (const auto& [campo, texto] : mantidos_) {
        ui::Control& c = tela[campo];
        // A refused field stays red: that is what the operator must see first.
        if (TextoMostrado(campo) != texto || c.color == ui::cores::Vermelho) continue;
        c.color = ui::cores::Mantido;
        c.fontColor = ui::cores::Preto;
    }
}

void TF_PontoControleRastreabilidade1::AvisaMantidos() {
    const std::string lista = CamposMantidos();
    if (lista.empty()) return;
    const std::string aviso = std::string(mensagens::DadosAnteriorMantidos) + ": " + lista;
    const ui::Control& tecnica = std::as_const(tela)["lblMensagemTecnica"];
    // The second line may hold why the animal is refused: the notice goes after it.
    MensagemTecnica(tecnica.text.empty() ? aviso : tecnica.text + " · " + aviso,
                    tecnica.text.empty() ? ui::cores::Neutra : tecnica.fontColor, 11);
    sys::logEvent(sys::EventLevel::Info,
                  {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                  aviso + " (brinco " + RegistroAbate.numeroBrinco.toText() + ")");
    tecnicaRegistrada_ = std::as_const(tela)["lblMensagemTecnica"].text;
}

void TF_PontoControleRastreabilidade1::FechaListas() {
    for (const char* lista : {"dblkRaca", "DBLkGenero", "dblkCarimbo", "DBLkTipificacao",
                              "DBLkQualidade", "dblkDesclassificacao"})
        tela[lista].droppedDown = false;
}

void TF_PontoControleRastreabilidade1::LimpaTagRFID() {
    RegistroAbate.tagRFID = Value();
    tela["edtIdentificadorRFID"].text = "?";
    operacaoTela.erroLeituraRFID = false;
}

}  // namespace controlpoint
