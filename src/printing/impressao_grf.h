#pragma once
// Graphic packages for the label printers: the package dialog (packages of the
// station's layout preselected) and the sender that writes the chosen files to the
// port of PORT.INI, with a status per file and a log row per file sent.

#include <memory>
#include <string>

#include "platform/db/query.h"
#include "printing/dialogos_impressao.h"

namespace printing {

class TF_ImpressaoGRF7 : public DialogoSimples {
  public:
    TF_ImpressaoGRF7(db::Connection& c, ui::Dialogs& dialogs);

    db::Query Q_Grf, Q_ExpGRF, Q_Layout, Q_GrfItem;

    void FormShow();
    void Executa();
    void btnConfirmarClick();
    void btnPortaClick();
    void b_SelecionarTodosClick();
    void b_DesmarcarTodosClick();
    void b_InverterSelecaoClick();
    void B_SairClick();
    // Ticks or unticks the current package.
    void AlternaPacote();

    void click(const std::string& control) override;
    void keyDown(const std::string& control, int& key, ui::Modifiers m) override;
    void keyPress(const std::string& control, char32_t& c) override;
    void doubleClick(const std::string& control) override;
    void change(const std::string& control) override;

  private:
    void MostraPacotes();
    db::Connection& c_;
    ui::Dialogs& dialogs_;
};

class TF_ImpressaoGRF7_Enviar : public DialogoSimples {
  public:
    // Shows the files of the package dialog's file list (`itens`).
    TF_ImpressaoGRF7_Enviar(db::Connection& c, ui::Dialogs& dialogs, db::Query& itens);

    std::string sPorta;
    db::Query Q_ArqGRF;

    void Executa();
    void btnConfirmarClick();
    void AlternaArquivo();

    void click(const std::string& control) override;
    void keyPress(const std::string& control, char32_t& c) override;
    void doubleClick(const std::string& control) override;
    void change(const std::string& control) override;

  private:
    void MostraArquivos();
    db::Connection& c_;
    ui::Dialogs& dialogs_;
    db::Query& Q_GrfItem;
};

// The control point's "Carregar GRF": the package dialog for the layout `idLayout`.
void CarregarGRF(db::Connection& c, ui::Dialogs& dialogs, double idLayout);

}  // namespace printing
