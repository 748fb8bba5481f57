#pragma once
// The generic lookup dialog: any SELECT shown in a grid, filtered by one column with
// an operator and a search text (always a bound value), ordered by a column title.

#include <optional>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "ui/dialogs.h"

namespace lookup {

enum class pgStyle { pgSingle, pgWordSearch };

// What the search dialogs share: the statement with its marker lines, the search bar
// and the keys.
class PesquisaBase : public ui::ScreenEvents {
  public:
    // `grade` names the result grid each dialog builds.
    PesquisaBase(db::Connection& c, ui::Dialogs& dialogs, const char* grade);
    ui::ScreenModel tela;

    // The comparison for an operator of the list and a value: "LIKE :VALOR_PESQUISA"
    // or "<op> :VALOR_PESQUISA"; the value (trimmed, with its % signs) is bound.
    std::string Predicado(const std::string& operador, const std::string& valor);
    // The statement as it runs now, one line per entry.
    const std::vector<std::string>& linhas() const { return linhas_; }
    db::Query& dados() { return dados_; }

    void keyDown(const std::string& control, int& key, ui::Modifiers m) override;
    void change(const std::string& control) override;
    void click(const std::string& control) override;
    void doubleClick(const std::string& control) override;
    void titleClick(const std::string& control, int column) override;

    void B_OKClick();
    void B_CancelaClick();
    void B_LocalizaClick();

  protected:
    virtual void Localiza() = 0;
    virtual void Confirma() { B_OKClick(); }
    virtual void TituloClicado(int) {}
    // Runs the statement and shows its rows; ROWID columns stay hidden.
    void Reabre();
    // Replaces the filter part with the search bar's condition.
    void FiltroDaBarra();
    std::string ColunaEscolhida() const;
    std::size_t LinhaMarcador(const char* marcador) const;
    // The value of row `r` in the column the grid calls `campo`.
    const db::Value& Celula(std::size_t r, const std::string& campo) const;

    db::Connection& c_;
    ui::Dialogs& dialogs_;
    std::vector<std::string> linhas_;
    std::string valorPesquisa_;
    bool temValor_ = false;
    bool pesquisando_ = false;
    db::Query dados_;
    const char* const grade_;
};

class TF_PesquisaGlobal7 : public PesquisaBase {
  public:
    TF_PesquisaGlobal7(db::Connection& c, ui::Dialogs& dialogs);

    // Shows the rows of `sql`; the value of column `resultField` (from 1, ROWID
    // included) of the confirmed row, or nothing when the user cancels.
    std::optional<db::Value> Open(const std::string& sql, int resultField, int defaultField,
                                  int defaultOperator, pgStyle style,
                                  const std::string& orderField);

  protected:
    void Localiza() override;
    void TituloClicado(int coluna) override;

  private:
    // The grid shows every column but ROWID, then the rows of the statement.
    void PreencheColunas();
    void PreencheLinhas();
};

struct TParametrosPesquisa {
    std::string Sql;
    db::Value ResultField{1};
    db::Value DefaultField{2};
    db::Value DefaultOperator{3};
    std::string nomeCampoAtivo;
    pgStyle Style = pgStyle::pgWordSearch;
    bool utilizaMultiplasSelecao = false;
};

// The multi-select variant: a SEL column of marks, an active/inactive filter, and a
// list of texts as the result.
class TF_PesquisaGlobal7Report : public PesquisaBase {
  public:
    TF_PesquisaGlobal7Report(db::Connection& c, ui::Dialogs& dialogs);
    // Filled by the caller before every Open; reset after it.
    TParametrosPesquisa parametrosPesquisa;
    bool vAtualizandoCheck = false;

    // The value after SEL of every marked row (the single row of a one-row result),
    // or of the current row without multiple selection; nothing on cancel or error.
    std::optional<std::vector<std::string>> Open();

    void chkAtivosClick();
    void chkInativosClick();
    void b_SelecionarTodosClick() { Marca(1); }
    void b_DesmarcarTodosClick() { Marca(0); }
    void b_InverterSelecaoClick() { Marca(-1); }
    // Rows painted red: an active flag other than 1 while the filter is shown.
    bool LinhaInativa(std::size_t linha) const;

    void click(const std::string& control) override;
    void change(const std::string& control) override;
    void doubleClick(const std::string& control) override;
    void keyPress(const std::string& control, char32_t& c) override;

  protected:
    void Localiza() override;

  private:
    void BaseStatement();
    void Marca(int modo);  // 1 all, 0 none, -1 invert
    void MostraLinhas();
    bool multipla_ = false;
    std::string ativo_;
};

}  // namespace lookup
