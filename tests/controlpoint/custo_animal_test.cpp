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
        // The reading in two exchanges (the species its age class allows with the DIA's
        // own reads), the registration in two (lock, checks and sequence; row, state,
        // commit, and the lot's and the labels' reads), then the day grid.
        EXPECT_LE(trocasPorAnimal, 5u);
    } else {
        EXPECT_EQ(trocasPorAnimal, 0u) << "a file has no server to go to";
    }
}

// The species chosen is checked against the age class the DIA gave, as the links are
// at the reading: the first choice answered by what the reading read along with the
// DIA, the next one asking afresh. A list kept from before may still show the species.
TEST_P(CustoAnimalTest, AChosenSpeciesOutsideTheAgeClassClearsTheAge) {
    const std::vector<std::string> dias = diasNovos(2);
    ASSERT_FALSE(dias.empty());
    auto le = [&](const std::string& dia) {
        abre();
        escolheLote(0);
        tecla(teclas::F2);
        tela->ProcessaLeitura(dia);
    };
    le(dias[0]);
    const Value classe = tela->RegistroAbate.idade.idFaixa;
    const std::string codigo = tela->RegistroAbate.idade.codigoFaixa.toText();
    ASSERT_FALSE(classe.isNull());
    ASSERT_FALSE(controle("DBLkGenero").items.empty());
    const ui::ListItem especie = controle("DBLkGenero").items[0];
    db::Query q(db(), "SELECT id_genero FROM velta_pec.especie_gado WHERE id_especie_gado = :E");
    q.param("E").setText(especie.key);
    q.open();
    const std::string genero = q.value("id_genero").toText();
    auto escolhe = [&] {
        auto& lista = tela->tela["DBLkGenero"];
        auto achou =
            std::find_if(lista.items.begin(), lista.items.end(),
                         [&](const ui::ListItem& item) { return item.key == especie.key; });
        if (achou == lista.items.end()) achou = lista.items.insert(lista.items.end(), especie);
        lista.itemIndex = static_cast<int>(achou - lista.items.begin());
        tela->ValidaIdadeGenero();
    };
    for (const bool ligadaAClasse : {false, true}) {
        SCOPED_TRACE(ligadaAClasse ? "linked to the class" : "linked to another class only");
        sql("DELETE FROM velta_pec.genero_idade WHERE id_genero = " + genero);
        sql("INSERT INTO velta_pec.genero_idade (id_genero, id_idade) SELECT " + genero +
            ", MIN(id_idade) FROM velta_pec.idade WHERE id_idade " +
            (ligadaAClasse ? "= " : "<> ") + classe.toText());
        le(dias[0]);  // on a station of its own, as the first time
        ASSERT_EQ(tela->RegistroAbate.idade.idFaixa.toText(), classe.toText());
        for (const char* vez : {"read with the DIA", "asked afresh"}) {
            SCOPED_TRACE(vez);
            tela->tela["edtIdade"].text = codigo;
            tela->BuscaFaixaIdade();
            escolhe();
            EXPECT_EQ(tela->RegistroAbate.idade.idFaixa.isNull(), !ligadaAClasse);
            EXPECT_EQ(controle("edtIdade").text.empty(), !ligadaAClasse);
        }
    }
}

// The time of F12 and of the whole animal with the statements pipelined and one at a
// time, printed (medians over some animals each, taking turns).
TEST_P(CustoAnimalTest, PrintsWhatThePipelineSavesAnAnimal) {
    constexpr int kAnimais = 40;
    const std::vector<std::string> dias = diasNovos(std::int64_t{4} * kAnimais);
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
