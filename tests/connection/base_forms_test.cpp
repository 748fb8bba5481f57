/*
 * Sets up the common form on a bare screen model and feeds key presses to its handler, with no
 * window. One model goes through the whole test, so each step starts from the focus the step
 * before left.
 */
#include "connection/base_forms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BaseForm, EnterMovesToTheNextFieldThatTakesTheFocus) {
    ui::ScreenModel tela;
    connection::TCF_Single_Form7(tela, 400, 300);
    EXPECT_EQ(tela.caption, "<coloque um título aqui>");
    EXPECT_EQ(tela["B_Sair"].text, "&Sair");
    ASSERT_EQ(tela.contextMenu.size(), 3u);
    EXPECT_FALSE(tela.contextMenu[0].visible) << "no search panel on this module's screens";
    EXPECT_FALSE(tela.contextMenu[1].visible);
    EXPECT_EQ(tela.contextMenu[2].name, "Sair1");
    // Added after the form's own controls, so going on from "c" has to pass B_Sair before it comes
    // back to "a".
    for (const char* nome : {"a", "b", "c"}) tela.add({.name = nome, .kind = ui::Kind::Edit});
    tela["b"].enabled = false;
    tela.setFocus("a");
    char32_t enter = U'\r';
    connection::FormKeyPress(tela, enter);
    EXPECT_EQ(enter, 0u) << "Enter never reaches the field";
    EXPECT_EQ(tela.focused(), "c");
    // The handler zeroed the key, so it is filled again before each press.
    enter = U'\r';
    connection::FormKeyPress(tela, enter);
    EXPECT_EQ(tela.focused(), "a") << "wraps round, skipping the tool bar's buttons";
    char32_t letra = U'x';
    connection::FormKeyPress(tela, letra);
    EXPECT_EQ(letra, U'x');

    ui::Control grade{.name = "g", .kind = ui::Kind::Grid};
    grade.columns = {{"A", "A"}, {"B", "B"}, {"C", "C"}};
    tela.add(grade);
    tela.setFocus("g");
    std::vector<int> colunas;
    // From column 0, three presses give 1, 2 and 0.
    for (int i = 0; i < 3; ++i) {
        enter = U'\r';
        connection::FormKeyPress(tela, enter);
        colunas.push_back(tela["g"].columnIndex);
    }
    EXPECT_EQ(colunas, (std::vector<int>{1, 2, 0})) << "Enter walks a grid's columns and wraps";
    EXPECT_EQ(tela.focused(), "g");
    EXPECT_EQ(tela.contextMenu[2].shortcut, "Ctrl+F4");
}

}  // namespace
