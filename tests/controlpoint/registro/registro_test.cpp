// The registration alone, without a screen, on both engines: each outcome from a real
// state of the database, and what it left stored.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "controlpoint/registro/registro_abate.h"
#include "platform/db/query.h"
#include "support/relay_tcp.h"
#include "support/test_databases.h"

// Read when the second process is started, to pass on this process's variables beside the two that
// switch it into its role.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using controlpoint::registro::Animal;
using controlpoint::registro::Desfecho;
using controlpoint::registro::Lote;
using controlpoint::registro::Numeracao;
using controlpoint::registro::RegistroAbate;
using controlpoint::registro::Regra;
using controlpoint::registro::Tipo;
using db::Value;

// An unset variable and an empty one look the same to the caller.
std::string env(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

// Another station's process that holds today's registration lock until killed.
TEST(RegistroProcesso, SeguraODia) {
    // In an ordinary run the variable is unset and the test skips itself.
    // ADayHeldByAnotherProcessIsBusy starts this same program again with the variable set and a
    // filter that picks this test.
    const std::string servidor = env("CP_REGISTRO_SERVIDOR");
    if (servidor.empty()) GTEST_SKIP() << "runs only as the other station of the tests below";
    db::Connection c;
    c.params().server = servidor;
    c.open();
    // The key is the one a registration of today uses, so the lock blocks it. It is held as long
    // as `t` lives, and the loop below does not end.
    db::Transaction t(
        c, {.serialized = true,
            .lockKey = controlpoint::registro::ChaveRegistroDia(db::DateTime::now().date())});
    // Written after the transaction was opened with its lock, so the file's existence tells the
    // waiting process that the day is taken.
    std::ofstream(env("CP_REGISTRO_SAIDA")) << "segurando" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The tests call Registra() directly and then read the tables through the fixture's own
// connection. They lean on rows of the demo content, such as lot 1 and DIA 8.
class RegistroTest : public testdb::EngineTest {
  public:
    testdb::Content content() const override { return testdb::Content::Demo; }
    using testdb::EngineTest::connection;

    // Taken once for each test, so the rows put in beforehand and the counts afterwards speak of
    // the same day.
    const db::DateTime hoje = db::DateTime::now().date();

    // Lot 101 of the demo plant, numbered over the whole day.
    Lote lote() const {
        Lote l;
        l.idLoteAbate = Value(1LL);
        l.dataAbate = hoje;
        l.empresa = Value(1LL);
        l.numeracao = Numeracao::Dia;
        // How long a registration waits for the day's lock, in milliseconds. The busy-day test
        // shortens it to 300.
        l.esperaMs = 2000;
        return l;
    }
    // The demo's first DIA document, a male of age class 2.
    static Animal animal() {
        Animal a;
        a.numeroBrinco = Value("1055200019748686");
        a.idDIA = Value(8LL);
        a.sexo = Value("M");
        a.idIdade = Value(2LL);
        a.resultado = "EX";
        return a;
    }
    // A registration already there today (another station's).
    void existente(long long id, long long sequencia, const std::string& colunas = "",
                   const std::string& valores = "") {
        // `colunas` and `valores` are pasted into the statement, so each begins with a comma and
        // both list the same columns in the same order: ", cracha" goes with ", '0042'". Without
        // them the row has no DIA, badge or RFID tag to collide with.
        db::Query q(
            connection(),
            "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
            "numero_brinco, id_lote_abate, sequencia_abate, sexo, resultado_classificacao, manual" +
                colunas + ") VALUES (:ID, :HOJE, 1, 'NR', 1, :SEQ, 'M', 'NR', 0" + valores + ")");
        q.param("ID").setInteger(id);
        q.param("HOJE").setDate(hoje);
        q.param("SEQ").setInteger(sequencia);
        q.execute();
    }
    // The condition is added to today's date, so "1 = 1" counts the rows of today, not of the
    // whole table.
    long long conta(const std::string& onde) {
        db::Query q(
            connection(),
            "SELECT COUNT(*) N FROM velta_pec.registro_abate WHERE data_abate = :HOJE AND " + onde);
        q.param("HOJE").setDate(hoje);
        q.open();
        return q.value("N").toInt();
    }
    // One line for each history row, as motive/result/point. COALESCE is needed since joining a
    // null would make the whole line null; a missing result reads '-', as in "CON/-/CAL".
    std::vector<std::string> historico(const Value& id) {
        db::Query q(
            connection(),
            "SELECT motivo_desclassificacao || '/' || COALESCE(resultado_classificacao, '-') || "
            "'/' || "
            "ponto_controle AS H FROM velta_pec.historico_anomalia WHERE id_registro_abate = :ID "
            "ORDER BY id_historico_anomalia");
        q.param("ID").setFloat(id.toDouble());
        q.open();
        std::vector<std::string> linhas;
        for (q.first(); !q.eof(); q.next()) linhas.push_back(q.value("H").toText());
        return linhas;
    }
};

// One row of the table below: `prepara` changes the database, the lot or the animal, and the other
// fields are what must come out. The defaults fit a refusal that leaves no row of the animal's
// DIA.
struct Caso {
    const char* nome;
    // The state of the database, and the lot and animal handed over.
    std::function<void(RegistroTest&, Lote&, Animal&)> prepara;
    Tipo tipo;
    Regra regra = Regra::Nenhuma;
    // Rows of the animal's DIA stored today once it ended.
    long long doAnimal = 0;
};

TEST_P(RegistroTest, EachOutcomeComesFromTheDatabaseAndLeavesOnlyWhatItSays) {
    const Caso casos[] = {
        {"stored EX", [](RegistroTest&, Lote&, Animal&) {}, Tipo::Gravado, Regra::Nenhuma, 1},
        {"stored NE with its history, a motive repeated once",
         [](RegistroTest&, Lote&, Animal& a) {
             a.resultado = "NE";
             // Four entries but three rows: the third repeats the first. The empty result of the
             // last is stored as null.
             a.historico = {{"SEX", "NE", "CAL"},
                            {"MED", "NE", "CUR"},
                            {"SEX", "NE", "CAL"},
                            {"CON", "", "CAL"}};
         },
         Tipo::Gravado, Regra::Nenhuma, 1},
        {"stored NR", [](RegistroTest&, Lote&, Animal& a) { a.resultado = "NR"; }, Tipo::Gravado,
         Regra::Nenhuma, 1},
        {"a text longer than its column",
         [](RegistroTest&, Lote&, Animal& a) { a.numeroCracha = Value(std::string(21, '9')); },
         Tipo::Recusado, Regra::CampoLongo},
        {"the DIA registered today",
         [](RegistroTest& t, Lote&, Animal&) { t.existente(900, 7, ", id_dia", ", 8"); },
         Tipo::Recusado, Regra::BrincoJaRegistrado, 1},
        {"the badge registered today",
         [](RegistroTest& t, Lote& l, Animal& a) {
             // The row already there has no DIA, so the badge is the one thing in common. The lot
             // has to ask for the check through confereCracha.
             t.existente(900, 7, ", cracha", ", '0042'");
             l.confereCracha = true;
             a.numeroCracha = Value("0042");
         },
         Tipo::Recusado, Regra::CrachaJaLido},
        {"the RFID tag registered in the lot",
         [](RegistroTest& t, Lote& l, Animal& a) {
             // As with the badge, the lot asks for the check, and the earlier row is in the same
             // lot as the animal.
             t.existente(900, 7, ", tag_rfid", ", 'E2000017221101'");
             l.confereRFID = true;
             a.tagRFID = Value("E2000017221101");
         },
         Tipo::Recusado, Regra::RFIDJaLido},
        {"the lot's heads all registered",
         [](RegistroTest& t, Lote& l, Animal&) {
             // One head in the lot and one registration already there, so no number is left in the
             // lot's block.
             t.existente(900, 7);
             l.numeracao = Numeracao::Lote;
             l.quantidadeCabecas = Value(1LL);
         },
         Tipo::LoteEsgotado},
        {"the next id taken by another program",
         [](RegistroTest& t, Lote&, Animal&) {
             // With the sequence set to 899 the next id drawn is 900, which the row just inserted
             // already has.
             t.existente(900, 7);
             t.connection().execute("SELECT setval('velta_pec.sq_registro_abate', 899) FROM dual");
         },
         Tipo::Recusado, Regra::SequenciaEmUso},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // History rows go first, as they point to registrations by id. Both tables are emptied so
        // that no case sees what the one before it stored.
        connection().execute("DELETE FROM velta_pec.historico_anomalia");
        connection().execute("DELETE FROM velta_pec.registro_abate");
        Lote l = lote();
        Animal a = animal();
        c.prepara(*this, l, a);
        // Counted after `prepara`, so a row it put in is part of the starting state.
        const long long antes = conta("1 = 1");
        RegistroAbate registro(connection());
        const Desfecho d = registro.Registra(l, a);
        EXPECT_EQ(d.tipo, c.tipo) << d.passo << ": " << d.causa;
        EXPECT_EQ(d.regra, c.regra);
        // Whatever the outcome, the connection must come back without an open transaction, or the
        // next registration on it would run inside the old one.
        EXPECT_FALSE(connection().inTransaction());
        EXPECT_EQ(conta("id_dia = 8"), c.doAnimal);
        if (d.gravado()) {
            EXPECT_EQ(conta("1 = 1"), antes + 1);
            // The row is looked up by the id and the sequence the outcome reports, so this also
            // proves that both are the stored ones.
            EXPECT_EQ(conta("id_registro_abate = " + d.id.toText() +
                            " AND sequencia_abate = " + d.sequencia.toText() +
                            " AND resultado_classificacao = '" + a.resultado + "'"),
                      1);
            // The outcome counts the rows written, not the entries handed over: 3 for the NE case
            // with its repeated motive.
            EXPECT_EQ(historico(d.id).size(), d.historico);
        } else {
            EXPECT_EQ(conta("1 = 1"), antes) << "nothing stored";
        }
        if (c.regra == Regra::BrincoJaRegistrado) {
            // The row put in had sequence 7, reported with three digits.
            EXPECT_EQ(d.sequenciaExistente, "007");
        }
        if (c.regra == Regra::CampoLongo) {
            EXPECT_EQ(d.campo, "CRACHÁ");
        }
    }
    // The NE case's rows, in order, each motive and point once, null for no result.
    connection().execute("DELETE FROM velta_pec.registro_abate");
    // Done once more outside the loop because the cases compare just the number of history rows;
    // here their contents and order count.
    Animal a = animal();
    a.resultado = "NE";
    a.historico = {
        {"SEX", "NE", "CAL"}, {"MED", "NE", "CUR"}, {"SEX", "NE", "CAL"}, {"CON", "", "CAL"}};
    RegistroAbate registro(connection());
    const Desfecho d = registro.Registra(lote(), a);
    ASSERT_TRUE(d.gravado()) << d.causa;
    EXPECT_EQ(historico(d.id), (std::vector<std::string>{"SEX/NE/CAL", "MED/NE/CUR", "CON/-/CAL"}));
}

// Sequences follow the day, or the lot's block; a station that labels stores its
// sequence as the badge; the next registration takes the next number.
TEST_P(RegistroTest, TheSequenceAndTheBadgeAreTheDatabasesOwn) {
    // The day's highest sequence is 41, so the next is 42 and its badge is the number in four
    // digits, "0042".
    existente(900, 41);
    RegistroAbate registro(connection());
    Lote l = lote();
    l.crachaDaSequencia = true;
    Desfecho d = registro.Registra(l, animal());
    ASSERT_TRUE(d.gravado()) << d.causa;
    EXPECT_EQ(d.sequencia.toInt(), 42);
    EXPECT_EQ(d.cracha, Value("0042"));
    EXPECT_EQ(conta("cracha = '0042'"), 1);
    Animal outro = animal();
    // Without a DIA the second animal is not refused as already registered, which the first one's
    // number would cause.
    outro.idDIA = Value();
    outro.numeroBrinco = Value("NR");
    d = registro.Registra(l, outro);
    ASSERT_TRUE(d.gravado()) << d.causa;
    EXPECT_EQ(d.sequencia.toInt(), 43);
}

// The day's lock lasts two exchanges with a server: the lock, checks and sequence in
// one, the row, its history and the commit in the other. Prints what a registration
// costs with the statements pipelined and one at a time.
TEST_P(RegistroTest, TheDayIsHeldForTwoExchanges) {
    auto& c = connection();
    RegistroAbate registro(c);
    Animal a = animal();
    // The same animal is registered 130 times in this test; with its DIA the second time would be
    // refused.
    a.idDIA = Value();
    a.numeroBrinco = Value("NR");
    a.resultado = "NE";
    a.historico = {{"CON", "NE", "CAL"}};
    // Gives the median time and the round trips of the last run. The exchanges are those of a run
    // with its statements already prepared, thanks to the short runs made first.
    auto mede = [&](bool pipeline, int vezes, const controlpoint::registro::Entrega& entrega = {}) {
        c.setPipelining(pipeline);
        std::vector<double> tempos;
        std::uint64_t trocas = 0;
        for (int i = 0; i < vezes; ++i) {
            const auto antes = c.roundTrips();
            const auto inicio = std::chrono::steady_clock::now();
            const Desfecho d = registro.Registra(lote(), a, entrega);
            tempos.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio)
                    .count());
            EXPECT_TRUE(d.gravado()) << d.passo << ": " << d.causa;
            // Overwritten in each pass, so the value returned is the last one's.
            trocas = c.roundTrips() - antes;
        }
        // Pipelining is switched on again for whatever uses the connection next, the fixture's own
        // counts included.
        c.setPipelining(true);
        std::sort(tempos.begin(), tempos.end());
        // Index 20 of 40 sorted times, the upper of the two middle ones. A median keeps a single
        // slow run from moving the figure.
        return std::pair{tempos[tempos.size() / 2], trocas};
    };
    mede(true, 5);  // the statements prepared
    mede(false, 5);
    const auto [umAUm, trocasUmAUm] = mede(false, 40);
    const auto [juntos, trocasJuntos] = mede(true, 40);
    // A hand-off needs the row in before it and the commit after it: one more exchange,
    // and its own time inside the lock.
    const auto [entregando, trocasEntregando] =
        mede(true, 40, [](db::Connection&, const Desfecho&) {});
    std::cout << "[ day lock ] " << testdb::engineLabel({GetParam(), 0})
              << ": registration (lock to commit answered) median " << juntos << " ms in "
              << trocasJuntos << " round trips; one statement at a time " << umAUm << " ms in "
              << trocasUmAUm << "; with a hand-off (its own time apart) " << entregando << " ms in "
              << trocasEntregando << "\n";
    // The exact counts are asked of Postgres alone; for the other engine the figures are just
    // printed.
    if (engine() == db::Engine::Postgres) {
        EXPECT_EQ(trocasJuntos, 2u);
        EXPECT_EQ(trocasEntregando, 3u);
    }
    // 5 + 5 to prepare, then 40 + 40 + 40 measured, make 130 rows.
    EXPECT_EQ(conta("resultado_classificacao = 'NE'"), 130);
}

// The hand-off runs inside the registration: when it fails, nothing is stored and the
// outcome says the hand-off failed, not the database.
TEST_P(RegistroTest, AFailedHandOffStoresNothing) {
    const long long antes = conta("1 = 1");
    RegistroAbate registro(connection());
    Value entregue;
    // The hand-off gets the outcome while the row is still uncommitted. It copies the id out and
    // then throws, which has to roll everything back and come out as an outcome, not as an
    // exception.
    const Desfecho d =
        registro.Registra(lote(), animal(), [&](db::Connection&, const Desfecho& gravando) {
            entregue = gravando.id;
            throw std::runtime_error("o serviço recusou");
        });
    EXPECT_EQ(d.tipo, Tipo::NaoGravado);
    EXPECT_TRUE(d.entregaFalhou);
    EXPECT_EQ(d.causa, "o serviço recusou");
    // Without this the test would also pass if the hand-off had not been called.
    EXPECT_FALSE(entregue.isNull()) << "the hand-off saw the row's id";
    EXPECT_EQ(conta("1 = 1"), antes);
}

// Another station's process holds the day past the wait: the day is busy, nothing stored.
TEST_P(RegistroTest, ADayHeldByAnotherProcessIsBusy) {
    const fs::path saida = fs::temp_directory_path() / ("cp-registro-" + std::to_string(getpid()));
    // A file left by an earlier process with the same id would end the wait below before the day
    // is taken.
    fs::remove(saida);
    // The two new entries come before the inherited ones, so a lookup that takes the first match
    // finds them even if a variable of the same name was already set.
    std::vector<std::string> ambiente = {"CP_REGISTRO_SERVIDOR=" + database().server(),
                                         "CP_REGISTRO_SAIDA=" + saida.string()};
    for (char** v = environ; *v; ++v) ambiente.emplace_back(*v);
    std::vector<char*> envp;
    // The pointers are collected once the vector is complete, because adding strings can move
    // those already in it.
    for (auto& s : ambiente) envp.push_back(s.data());
    envp.push_back(nullptr);
    // The second process is this very test program, found through Linux's link to the running
    // executable.
    std::string programa = fs::read_symlink("/proc/self/exe").string();
    std::string filtro = "--gtest_filter=RegistroProcesso.SeguraODia";
    char* argv[] = {programa.data(), filtro.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Up to 500 pauses of 20 ms, so 10 s for the program to start, connect and take the lock.
    for (int i = 0; i < 500 && !fs::exists(saida); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(saida)) << "the other station took the day";

    const long long antes = conta("1 = 1");
    Lote l = lote();
    // Far shorter than the time the other process holds the day, which is until it is killed.
    l.esperaMs = 300;
    RegistroAbate registro(connection());
    const Desfecho d = registro.Registra(l, animal());
    // The other process loops without end, so it is killed. This comes after the outcome is in
    // hand and before the checks; the server then frees the lock of the broken connection.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fs::remove(saida);
    EXPECT_EQ(d.tipo, Tipo::DiaOcupado) << d.passo << ": " << d.causa;
    EXPECT_FALSE(connection().inTransaction());
    EXPECT_EQ(conta("1 = 1"), antes);
    // The day free again, the same animal is stored.
    EXPECT_TRUE(registro.Registra(l, animal()).gravado());
}

// The commit's answer lost on the way back: the row is looked up at once, for this
// animal; a link still frozen leaves the outcome unknown with the id to look up later.
TEST_P(RegistroTest, ACommitWithoutAnAnswerIsLookedUpForThisAnimal) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    using F = testdb::RelayTcp::Falha;
    // `gravados` is what the server really holds, whatever the station was told. In the last case
    // the row is there while the station cannot know it.
    const struct {
        const char* nome;
        F falha;
        Tipo tipo;
        long long gravados;
    } casos[] = {
        {"cut before the server gets COMMIT", F::CortaAntes, Tipo::NaoGravado, 0},
        {"cut after the server committed", F::CortaDepois, Tipo::Gravado, 1},
        {"frozen after the server committed", F::CongelaDepois, Tipo::SemResposta, 1},
    };
    const std::string servidor = database().server();
    // The relay needs the real server's port: 5 is the length of "port=", and atoi stops at the
    // first character that is not a digit.
    const auto p = servidor.rfind("port=");
    ASSERT_NE(p, std::string::npos);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        connection().execute("DELETE FROM velta_pec.registro_abate");
        testdb::RelayTcp relay(std::atoi(servidor.c_str() + p + 5));
        db::Connection estacao;
        // The second "port=" comes after the server's own and is meant to take its place, so this
        // connection runs through the relay while the fixture's goes straight to the server.
        estacao.params().server = servidor + " port=" + std::to_string(relay.port());
        // Short deadlines, so that the frozen line gives up within the test instead of hanging it.
        estacao.setDeadlines(1500, 2500);
        estacao.open();
        // Set after the connection is open, and tied to COMMIT, so the statements before it pass
        // undisturbed.
        relay.falhaAo("COMMIT", c.falha);
        RegistroAbate registro(estacao);
        const Desfecho d = registro.Registra(lote(), animal());
        EXPECT_EQ(d.tipo, c.tipo) << d.passo << ": " << d.causa;
        // Counted over the direct connection, which the relay's fault does not touch.
        EXPECT_EQ(conta("id_dia = 8"), c.gravados);
        if (c.tipo == Tipo::SemResposta) {
            EXPECT_FALSE(d.id.isNull());
            relay.congela(false);
            // The later lookup runs on another connection: the id alone is enough to settle what
            // became of the row.
            EXPECT_EQ(RegistroAbate(connection()).Gravado(d.id), std::optional<bool>(true));
        } else if (c.tipo == Tipo::NaoGravado) {
            EXPECT_EQ(d.passo, "confirmar a gravação");
        }
    }
}

// A registration whose label did not print is undone with its history rows; one that
// cannot be undone (another session holds it) says why and stays stored.
TEST_P(RegistroTest, AnUndoneRegistrationTakesItsHistoryAndSaysWhenItCannot) {
    Animal a = animal();
    a.resultado = "NE";
    a.historico = {{"SEX", "NE", "CAL"}, {"MED", "NE", "CUR"}};
    RegistroAbate registro(connection());
    Desfecho d = registro.Registra(lote(), a);
    ASSERT_TRUE(d.gravado()) << d.causa;
    ASSERT_EQ(historico(d.id).size(), 2u);
    // An empty text means undone; otherwise it is the reason.
    EXPECT_EQ(registro.Desfaz(d.id), "");
    EXPECT_EQ(conta("id_dia = 8"), 0);
    EXPECT_TRUE(historico(d.id).empty());
    // The optional separates "not stored" from "could not be found out", so a definite false is
    // asked for.
    EXPECT_EQ(registro.Gravado(d.id), std::optional<bool>(false));

    // That the same animal is accepted again shows the first registration left nothing that counts
    // as already registered.
    d = registro.Registra(lote(), a);
    ASSERT_TRUE(d.gravado()) << d.causa;
    std::string erro;
    {
        auto outra = database().connect();
        // The second session's lock lasts as long as this block, so Desfaz() has to be called
        // inside it. The count below runs once the lock is gone.
        db::Transaction segura(*outra);
        if (engine() == db::Engine::Postgres) {
            // Locking the one row is enough here: deleting it has to wait for this transaction.
            db::Query q(*outra,
                        "SELECT 1 FROM velta_pec.registro_abate WHERE id_registro_abate = :ID "
                        "FOR UPDATE");
            q.param("ID").setFloat(d.id.toDouble());
            q.open();
        } else {
            // SQLite has no row locks, and a write holds the whole database. Setting a column to
            // itself takes that lock without changing any data, and the wait is cut so the refusal
            // comes soon.
            outra->execute("UPDATE velta_pec.cp_estacao_status SET estacao = estacao");
            connection().setLockWait(300);
        }
        erro = registro.Desfaz(d.id);
    }
    EXPECT_FALSE(erro.empty()) << "the row is held by another session";
    std::cout << "[ undo     ] held elsewhere: " << erro << "\n";
    EXPECT_EQ(conta("id_dia = 8"), 1) << "what could not be undone stays stored";
}

// Each TEST_P above runs once for each engine; the plain TEST of the other station's process is
// not part of it.
INSTANTIATE_TEST_SUITE_P(Engines, RegistroTest, testdb::engines(), testdb::engineLabel);

}  // namespace
