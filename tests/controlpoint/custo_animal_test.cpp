// What one whole animal (F2, its DIA number, Enter, F9, F10, F12) costs the database:
// on a server every round trip is paid in network time, so the statements and the
// exchanges are counted, after a few animals have warmed the station up.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "controlpoint/tela_fixture.h"
#include "suitedb/demo_plant.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

class CustoAnimalTest : public testdb::TelaTest {
  protected:
    // More DIA documents for lot 101 than the day will use, its heads without limit.
    std::vector<std::string> diasNovos(std::int64_t quantos) {
        db::Query q(db(), "SELECT COALESCE(MAX(id_gta), 0) AS G FROM velta_pec.gta");
        q.open();
        const auto primeiraGta = q.value("G").toInt() + 1;
        suitedb::seedExtraDias(db(), quantos, hoje);
        q.setSql("UPDATE velta_pec.gta SET id_recebimento_gado = 1 WHERE id_gta >= :G");
        q.param("G").setInteger(primeiraGta);
        q.execute();
        sql("UPDATE velta_pec.lote_abate_curral SET quantidade = 100000 "
            "WHERE id_lote_abate_curral = 1");
        q.setSql(
            "SELECT numero_dia FROM velta_pec.dia WHERE id_gta >= :G AND sexo = 'M' "
            "ORDER BY id_dia");
        q.param("G").setInteger(primeiraGta);
        q.open();
        std::vector<std::string> dias;
        for (q.first(); !q.eof(); q.next()) dias.push_back(q.value("numero_dia").toText());
        return dias;
    }

    void escolhe(int key, const char* lista) {
        tecla(key);
        tela->tela[lista].itemIndex = 0;
        int enter = teclas::Enter;
        tela->keyDown(lista, enter, {});
    }

    // The whole animal as the operator keys it; true when it was stored. The time of
    // F12 alone goes to `f12`, the whole animal's to `todo` (ms).
    bool animal(const std::string& dia, double* f12 = nullptr, double* todo = nullptr) {
        using Relogio = std::chrono::steady_clock;
        const auto inicio = Relogio::now();
        tecla(teclas::F2);
        tela->tela[tela->tela.focused()].text = dia;
        tecla(teclas::Enter);
        escolhe(teclas::F9, "DBLkGenero");
        escolhe(teclas::F10, "dblkCarimbo");
        const auto antesF12 = Relogio::now();
        tecla(teclas::F12);
        const auto fim = Relogio::now();
        if (f12) *f12 = std::chrono::duration<double, std::milli>(fim - antesF12).count();
        if (todo) *todo = std::chrono::duration<double, std::milli>(fim - inicio).count();
        return testdb::Confirmado(controle("lblMensagem").text);
    }
};

TEST_P(CustoAnimalTest, AWholeAnimalCostsFewStatementsAndRoundTrips) {
    const std::vector<std::string> dias = diasNovos(20);
    ASSERT_GE(dias.size(), 6u);
    abre();
    escolheLote(0);
    // The first animals prepare the statements and fill what the station keeps.
    for (std::size_t i = 0; i < 4; ++i)
        ASSERT_TRUE(animal(dias[i])) << controle("lblMensagem").text;

    std::vector<std::string> enviados;
    db().setStatementTrace([&](std::string_view texto) {
        std::string linha(texto.substr(texto.find_first_not_of(" \t\r\n")));
        for (char& c : linha)
            if (c == '\n' || c == '\r') c = ' ';
        enviados.push_back(linha.substr(0, 110));
    });
    const auto comandos = db().statements();
    const auto trocas = db().roundTrips();
    ASSERT_TRUE(animal(dias[4])) << controle("lblMensagem").text;
    const auto porAnimal = db().statements() - comandos;
    const auto trocasPorAnimal = db().roundTrips() - trocas;
    db().setStatementTrace({});
    ASSERT_TRUE(animal(dias[5])) << "the station goes on after the count";

    std::cout << "[ cost     ] one animal on " << testdb::engineLabel({GetParam(), 0}) << ": "
              << porAnimal << " statements, " << trocasPorAnimal << " round trips\n";
    for (const std::string& s : enviados) std::cout << "[          ]   " << s << "\n";
    EXPECT_EQ(enviados.size(), porAnimal) << "every statement counted is listed";
    if (GetParam() == db::Engine::Postgres) {
        EXPECT_LE(porAnimal, 16u);
        // The reading in three exchanges, the registration in two (lock, checks and
        // sequence; row, state, commit and the lot's read), then the labels, the lot's
        // GTA counts and the day grid one each.
        EXPECT_LE(trocasPorAnimal, 9u);
    } else {
        EXPECT_EQ(trocasPorAnimal, 0u) << "a file has no server to go to";
    }
}

// The time of F12 and of the whole animal with the statements pipelined and one at a
// time, printed (medians over some animals each, taking turns).
TEST_P(CustoAnimalTest, PrintsWhatThePipelineSavesAnAnimal) {
    constexpr int kAnimais = 40;
    const std::vector<std::string> dias = diasNovos(4 * kAnimais);
    ASSERT_GE(dias.size(), static_cast<std::size_t>(2 * kAnimais + 4));
    abre();
    escolheLote(0);
    std::size_t proximo = 0;
    for (; proximo < 4; ++proximo) ASSERT_TRUE(animal(dias[proximo]));
    std::vector<double> f12[2], todo[2];
    for (int i = 0; i < 2 * kAnimais; ++i) {
        const bool pipeline = i % 2 == 0;
        db().setPipelining(pipeline);
        double a = 0, b = 0;
        ASSERT_TRUE(animal(dias[proximo++], &a, &b)) << controle("lblMensagem").text;
        f12[pipeline].push_back(a);
        todo[pipeline].push_back(b);
    }
    db().setPipelining(true);
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::cout << "[ time     ] " << testdb::engineLabel({GetParam(), 0}) << ": F12 median "
              << mediana(f12[1]) << " ms pipelined, " << mediana(f12[0])
              << " ms one at a time; whole animal " << mediana(todo[1]) << " ms, "
              << mediana(todo[0]) << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, CustoAnimalTest, testdb::engines(), testdb::engineLabel);

}  // namespace
