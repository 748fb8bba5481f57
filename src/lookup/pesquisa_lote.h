#pragma once
// The lot-search dialog: the slaughter lots of a date, for the operator to choose one.

#include <string>

#include "platform/db/query.h"
#include "ui/dialogs.h"

namespace lookup {

class TF_PontoControlePesquisaLote : public ui::ScreenEvents {
  public:
    explicit TF_PontoControlePesquisaLote(db::Connection& connection);

    ui::ScreenModel tela;
    // One row per lot of the date and company; parameters DATA_ABATE and EMPRESA.
    db::Query Q_PesquisaLote;

    // Opens the query and fills the grid; the cursor and the grid's row stay together.
    void AbreConsulta();
    // Shows the dialog; true when the operator chose OK (the query's cursor is then on
    // the chosen row).
    bool ShowModal(ui::Dialogs& dialogs);

    void FormKeyDown(int& key);
    void B_OkClick();
    void B_SairClick();
    void gridLotesDblClick();

    void keyDown(const std::string& control, int& key, ui::Modifiers modifiers) override;
    void change(const std::string& control) override;
    void click(const std::string& control) override;
    void doubleClick(const std::string& control) override;

  private:
    void SincronizaCursor();
};

}  // namespace lookup
