#pragma once
// Control point #1 of slaughter traceability: the screen's rules. The screen model
// `tela` holds what the operator sees; the Qt window paints it and reports keys back.

#include <functional>
#include <memory>
#include <string>

#include "controlpoint/records.h"
#include "platform/db/connection.h"
#include "platform/sys/clock.h"
#include "ui/dialogs.h"

namespace db {
class Query;
}
namespace lookup {
class TF_PontoControlePesquisaLote;
}

namespace controlpoint {

// What the screen uses from outside the process.
struct Servicos {
    db::Connection& db;
    ui::Dialogs& dialogs;
    const sys::Clock& clock;
    // The station's name in the station tables; empty: the workstation-name rule.
    std::string estacao;
};

inline constexpr const char* kCaption = "Ponto de Controle da Rastreabilidade #1";

class TF_PontoControleRastreabilidade1 : public ui::ScreenEvents {
public:
    explicit TF_PontoControleRastreabilidade1(Servicos servicos);
    ~TF_PontoControleRastreabilidade1() override;

    ui::ScreenModel tela;

    TParametros Parametros;
    TSiglaRastreabilidade SiglaRastreabilidade;
    TRegistroAbate RegistroAbate;
    TOperacao operacaoTela;
    std::string pesquisaRaca, pesquisaGenero, pesquisaMotivo, pesquisaCarimbo, pesquisaTipificacao,
        pesquisaQualidade;
    bool segundaVia = false;
    bool ultimaEtiqueta = false;
    std::string vDIAOld;
    int vAlturaForm = 0;
    std::string vCodigoBarraUSB;
    int LoteCorrelacionamentoEcoTrace = 0;
    double FLayout_EXP_GRF = 0;
    bool vImprimiuEtiqueta = false;
    bool vReimprimirEtiquetaCouro = false;
    bool vReimprimirEtiquetaIdentificacao = false;

    // The slaughter date of the screen's date field.
    db::DateTime dataAbate() const { return dataAbate_; }

    // Station parameters of the connection's company and this station.
    void CarregaParametros();

    void FormShow();
    void FormClose();
    void FormKeyDown(int& key, ui::Modifiers modifiers);
    void FormKeyPress(char32_t& key);

    // Runs the current step (operacaoTela.atalhoAcionado).
    void ExecutaAtalho();
    // The lot chosen by the operator in the lot-search dialog.
    void SelecionaLote();

    // ui::ScreenEvents
    void keyDown(const std::string& control, int& key, ui::Modifiers modifiers) override;
    void keyPress(const std::string& control, char32_t& character) override;
    void enter(const std::string& control) override;
    void exit(const std::string& control) override;
    void change(const std::string& control) override;
    void click(const std::string& control) override;
    void closeUp(const std::string& control) override;
    void doubleClick(const std::string& control) override;
    void closed() override { FormClose(); }

    // Called with the lot dialog before it is shown (tests look at it there).
    std::function<void(lookup::TF_PontoControlePesquisaLote&)> aoAbrirPesquisaLote;

private:
    void CopiaLote(const db::Query& lote);
    void AtualizaLabelsLote();

    Servicos servicos_;
    db::DateTime dataAbate_;
};

// Builds the screen's controls, captions, sizes and colours into `tela`.
void MontaTela(ui::ScreenModel& tela);

}  // namespace controlpoint
