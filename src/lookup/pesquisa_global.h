#pragma once
// The generic lookup dialog: any SELECT shown in a grid, filtered by one column with
// an operator and a search text (always a bound value), ordered by a column title.

#include <functional>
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
    PesquisaBase(db::Connection& c, ui::Dialogs& dialogs);
    ui::ScreenModel tela;

    // The comparison for an operator of the list and a value: "LIKE :VALOR_PESQUISA"
    // or "<op> :VALOR_PESQUISA"; the value (trimmed, with its % signs) is bound.
    std::string Predicado(const std::string& operador, const std::string& valor);
    // The statement as it runs now, one line per entry.
    const std::vector<std::string>& linhas() const { return linhas_; }
    db::Query& dados() { return dados_; }

    void keyDown(const std::string& control, int& key, ui::Modifiers m) override;
    void keyPress(const std::string&, char32_t&) override {}
    void enter(const std::string&) override {}
    void exit(const std::string&) override {}
    void change(const std::string& control) override;
    void click(const std::string& control) override;
    void closeUp(const std::string&) override {}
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
    void PreencheColunas(const std::vector<std::string>& ocultas);
    std::string ColunaEscolhida() const;
    std::size_t LinhaMarcador(const char* marcador) const;

    db::Connection& c_;
    ui::Dialogs& dialogs_;
    std::vector<std::string> linhas_;
    std::string valorPesquisa_;
    bool temValor_ = false;
    bool pesquisando_ = false;
    db::Query dados_;
    std::function<void()> atualizaGrade_;
};

class TF_PesquisaGlobal7 : public PesquisaBase {
public:
    TF_PesquisaGlobal7(db::Connection& c, ui::Dialogs& dialogs);

    // Shows the rows of `sql`; the value of column `resultField` (from 1, ROWID
    // included) of the confirmed row, or nothing when the user cancels.
    std::optional<db::Value> Open(const std::string& sql, int resultField, int defaultField, int defaultOperator,
                                  pgStyle style, const std::string& orderField);

protected:
    void Localiza() override;
    void TituloClicado(int coluna) override;
};

}  // namespace lookup
