// controlpoint-db: creates the suite's schema, seeds the demo plant and sets up
// the plant's stations.
//
//   controlpoint-db init SERVER
//   controlpoint-db demo [--dias N] SERVER
//   controlpoint-db ecotrace show SERVER | set SERVER [--url U] [--user U] [--password P|-]
//   [--resource NAME=ADDRESS] controlpoint-db station name | list SERVER | add SERVER [NAME]
//   [options] | change SERVER NAME [options]
//                           | remove SERVER NAME
//
// SERVER is an SQLite file path, a "postgresql://" URL or a "key=value" connection
// string. A PostgreSQL password is best given through PGPASSWORD or ~/.pgpass, so it
// stays out of the process list.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sys/settings.h"
#include "suitedb/demo_plant.h"
#include "suitedb/ecotrace_registro.h"
#include "suitedb/estacoes.h"
#include "suitedb/schema_installer.h"

namespace {

// Takes the stream as a parameter because the same text serves two cases: help goes to standard
// output with status 0, and usage() sends it to stderr with status 2. The option lists come from
// suitedb, so an option added there shows up here without a change to this text.
void escreveUso(std::ostream& saida) {
    saida << "usage: controlpoint-db [--station NAME] COMMAND …, NAME one of several stations of "
             "this machine\n"
             "       controlpoint-db init SERVER\n"
             "       controlpoint-db demo [--dias N] SERVER\n"
             "       controlpoint-db station name\n"
             "       controlpoint-db station list SERVER\n"
             "       controlpoint-db station add SERVER [NAME] [--company N] [options]\n"
             "       controlpoint-db station change SERVER NAME [--company N] [options]\n"
             "       controlpoint-db station remove SERVER NAME [--company N]\n"
             "       controlpoint-db ecotrace show SERVER\n"
             "       controlpoint-db ecotrace set SERVER [options]\n"
             "SERVER: an SQLite file, a postgresql:// URL or a key=value connection string\n"
             "NAME: the station's workstation name (default: this workstation's)\n"
             "options of a station:\n";
    // Pads each name to 14 columns so the texts line up: a name of 4 letters gets 10 spaces, one
    // of 14 or more gets a single space. The size test must come before the subtraction, since 14
    // - size() is unsigned and would wrap to a huge count for a longer name.
    for (const auto& [opcao, texto] : suitedb::opcoesEstacao())
        saida << "  --" << opcao << std::string(opcao.size() < 14 ? 14 - opcao.size() : 1, ' ')
              << texto << "\n";
    saida << "options of ecotrace set:\n";
    for (const auto& [opcao, texto] : suitedb::opcoesEcoTrace())
        saida << "  --" << opcao << std::string(opcao.size() < 14 ? 14 - opcao.size() : 1, ' ')
              << texto << "\n";
}

// What was wrong, in one line, then how the tool is called.
int usage(const std::string& erro = "") {
    if (!erro.empty()) std::cerr << "controlpoint-db: " << erro << "\n";
    escreveUso(std::cerr);
    // main returns this as the exit status. 2 means the words of the command were wrong; 1 is kept
    // for a database that could not be used.
    return 2;
}

// Configures and opens the caller's connection; deadlines, server and create flag must be set
// before open(). init and demo pass create = true. station and ecotrace pass false and then check
// for the schema themselves, since they only work on a plant that already exists.
void abre(db::Connection& connection, const std::string& server, bool create) {
    // Installing the schema or seeding the demo runs statements that may take a while on
    // a busy server; the tool still never waits without end.
    connection.setDeadlines(300000, 300000);
    connection.params().server = server;
    connection.setCreateIfMissing(create);
    connection.open();
    if (connection.createdDatabase())
        std::cout << "Database created on " << db::describeServer(server) << "\n";
}

// A demo file seeded on an earlier day is kept aside under its day's name and the
// demo seeded again, so the demo always has today's lots and nothing is lost.
bool guardaDemoAntigo(db::Connection& connection, const std::string& server,
                      const db::DateTime& today) {
    const std::optional<db::DateTime> dia = suitedb::demoDay(connection);
    // ISO dates put the year first, so comparing them as text gives the order in time. No demo
    // day, or a day that is today or later, leaves the database where it is.
    if (!dia || !(dia->isoDate() < today.isoDate())) return false;
    // Only an SQLite database is a file this tool can rename. On another engine the user is told
    // and the old plant stays as it is.
    if (db::engineForServer(server) != db::Engine::Sqlite) {
        std::cout << "The demo plant on " << db::describeServer(server) << " is dated "
                  << dia->isoDate()
                  << ", not today: its lots belong to that day. Seed today's on a new database.\n";
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path arquivo = server;
    // The old day goes between stem and extension: plant.db of day D becomes plant-D.db. It stays
    // in the same folder, so the rename does not have to cross to another file system.
    fs::path destino = arquivo.parent_path() / (arquivo.stem().string() + "-" + dia->isoDate() +
                                                arquivo.extension().string());
    // A rename would silently replace an existing file on POSIX, so a free name is looked for
    // first: plant-D.db, then plant-D-2.db, then plant-D-3.db.
    for (int n = 2; fs::exists(destino); ++n)
        destino = arquivo.parent_path() / (arquivo.stem().string() + "-" + dia->isoDate() + "-" +
                                           std::to_string(n) + arquivo.extension().string());
    // Closed before the file moves; otherwise the open session would go on writing to the renamed
    // file.
    connection.close();
    fs::rename(arquivo, destino);
    // SQLite finds these side files by the database's name, and the -wal file may hold committed
    // data not yet in the main file. They must follow it as plant-D.db-wal and plant-D.db-shm:
    // left behind, they would sit beside the new plant.db. They exist only in some cases, hence
    // the test.
    for (const char* resto : {"-wal", "-shm"})
        if (fs::exists(arquivo.string() + resto))
            fs::rename(arquivo.string() + resto, destino.string() + resto);
    std::cout << "The demo plant was dated " << dia->isoDate() << "; kept as " << destino.string()
              << " and seeded again for today\n";
    // Opens the original path again, where there is no file now, so this relies on the create flag
    // that demo() had abre() set. The caller goes on with the same connection, now on an empty
    // database.
    connection.open();
    return true;
}

// A plant made by a login that may create databases and nothing more is whole but for
// the board's role, which only the server's administrator can make.
void avisaPapelDoQuadro(db::Connection& connection) {
    // Only a note: the plant is usable without the role, so the command's status stays 0.
    if (const auto falta = suitedb::boardRoleMissing(connection))
        std::cout << "Note: " << *falta << "\n";
}

// Reads the words, opens or creates the database, sets an older demo aside, seeds today's and then
// adds the extra documents if asked. It reads its own words instead of using separa(), so --dias
// takes its number only as a separate word.
int demo(const std::vector<std::string>& args) {
    std::int64_t extraDias = 0;
    std::string server;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A --dias that ends the line fails this test and, as it starts with "--", cannot pass for
        // SERVER either, so it ends in the usage error below.
        if (args[i] == "--dias" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            const auto [fim, erro] = std::from_chars(n.data(), n.data() + n.size(), extraDias);
            // from_chars stops at the first character that is no digit, so the end must be checked
            // too: "12x" yields 12 but is refused. Empty and overflowing text set the error code,
            // and a minus sign needs the last test. 0 is accepted and adds nothing.
            if (erro != std::errc() || fim != n.data() + n.size() || extraDias < 0) {
                std::cerr << "controlpoint-db: --dias takes a whole number of documents, not \""
                          << n << "\"\n";
                return 2;
            }
        } else if (server.empty() && !args[i].starts_with("--")) {
            server = args[i];
        } else {
            return usage("demo: unexpected \"" + args[i] + "\"");
        }
    }
    if (server.empty()) return usage("demo: which SERVER?");
    const std::string where = db::describeServer(server);
    db::Connection connection;
    abre(connection, server, true);
    // Taken once, so that the age check, the seeding and the extra documents agree on the day even
    // if midnight passes in between.
    const db::DateTime today = db::DateTime::now().date();
    // The result is not needed: seedDemo decides from the connection as it now stands, which is a
    // new file if the old one was set aside.
    guardaDemoAntigo(connection, server, today);
    const std::string station = suitedb::nomeDestaEstacao();
    if (suitedb::seedDemo(connection, today, station) == suitedb::DemoOutcome::Seeded)
        std::cout << "Demo plant for " << today.isoDate() << " seeded on " << where
                  << " (workstation " << station << ")\n";
    else
        std::cout << "Demo plant already present on " << where << "; nothing changed\n";
    avisaPapelDoQuadro(connection);
    // Does not depend on the outcome above: a demo already present still gets the extra documents,
    // and running the command again adds more.
    if (extraDias > 0) {
        const auto start = std::chrono::steady_clock::now();
        suitedb::seedExtraDias(connection, extraDias, today, [&](std::int64_t done) {
            // The carriage return rewrites one progress line, and stderr keeps it out of the
            // results on standard output. The casts match %lld, as std::int64_t is a plain long on
            // some platforms.
            std::fprintf(stderr, "\r%lld of %lld DIA documents", static_cast<long long>(done),
                         static_cast<long long>(extraDias));
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\n");
        std::cout << "Added " << extraDias << " DIA documents in " << seconds << " s\n";
    }
    return 0;
}

// A command's words after its own name: "--name value" and "--name=value" options in
// their order, the rest positional; `semValor` names an option that ended the line
// without its value.
struct Palavras {
    std::vector<std::string> posicionais;
    // Repeated options are all kept, in order; what a repetition means is left to whoever reads
    // the list.
    std::vector<std::pair<std::string, std::string>> opcoes;
    std::string semValor;
};

// Starts at 1 because args[0] is the action itself. For {"add", "plant.db", "--company=2"} it
// gives the positional "plant.db" and the option ("company", "2"). It does not judge names or
// values; the callers do.
Palavras separa(const std::vector<std::string>& args) {
    Palavras p;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            p.posicionais.push_back(args[i]);
            continue;
        }
        std::string opcao = args[i].substr(2), valor;
        // Cut at the first '=', so a value may hold more of them: "--url=a=b" gives "url" and
        // "a=b". "--url=" gives an empty value and does not take the next word.
        if (const std::size_t igual = opcao.find('='); igual != std::string::npos) {
            valor = opcao.substr(igual + 1);
            opcao.resize(igual);
        } else if (i + 1 < args.size()) {
            // The next word is the value whatever it looks like, even when it starts with a dash;
            // this is what lets "--password -" through.
            valor = args[++i];
        } else {
            p.semValor = opcao;
            break;
        }
        p.opcoes.emplace_back(std::move(opcao), std::move(valor));
    }
    return p;
}

// The company of --company, or the database's only company when none is given.
std::int64_t codigoDaEmpresa(db::Connection& connection, const std::string& empresa) {
    if (empresa.empty()) return suitedb::empresaUnica(connection);
    std::int64_t codigo = 0;
    const auto [fim, erro] =
        std::from_chars(empresa.data(), empresa.data() + empresa.size(), codigo);
    // The whole text must be a number above zero: "2a", "0" and "-1" are all refused. station()
    // turns this exception into status 2.
    if (erro != std::errc() || fim != empresa.data() + empresa.size() || codigo <= 0)
        throw std::invalid_argument("--company \"" + empresa +
                                    "\": takes the company's code, a whole number");
    return codigo;
}

// Everything that can be judged from the words alone is checked before the database is opened.
// Then come the schema check, the change itself and last the label ports in the settings file.
int station(const std::vector<std::string>& args) {
    if (args.empty()) return usage("station: which command? name, list, add, change or remove");
    const std::string& acao = args[0];
    // Answered before any parsing, as it needs neither a server nor a database.
    if (acao == "name") {
        if (args.size() != 1) return usage("station name takes nothing more");
        std::cout << suitedb::nomeDestaEstacao() << "\n";
        return 0;
    }
    if (acao != "list" && acao != "add" && acao != "change" && acao != "remove")
        return usage("station: unknown command \"" + acao + "\"");
    const Palavras palavras = separa(args);
    const std::vector<std::string>& posicionais = palavras.posicionais;
    suitedb::AlteracoesEstacao alteracoes;
    std::string empresa;
    for (const auto& [opcao, valor] : palavras.opcoes) {
        // Says which company's station is meant and is not a change to the station, so it stays
        // out of alteracoes. That is why remove may carry it, and why change with nothing but
        // --company still counts as nothing to change.
        if (opcao == "company") {
            empresa = valor;
            continue;
        }
        try {
            suitedb::confereOpcao(opcao, valor);
        } catch (const std::invalid_argument& e) {
            std::cerr << "controlpoint-db: " << e.what() << "\n";
            return 2;
        }
        alteracoes.emplace_back(opcao, valor);
    }
    if (!palavras.semValor.empty()) {
        std::cerr << "controlpoint-db: --" << palavras.semValor << " needs a value\n";
        return 2;
    }
    // list SERVER; add SERVER [NAME]; change SERVER NAME; remove SERVER NAME.
    const bool certos = acao == "list"  ? posicionais.size() == 1 && alteracoes.empty()
                        : acao == "add" ? posicionais.size() == 1 || posicionais.size() == 2
                                        : posicionais.size() == 2;
    if (!certos)
        return usage(acao == "list"  ? "station list takes SERVER and no options"
                     : acao == "add" ? "station add takes SERVER and at most a NAME"
                                     : "station " + acao + " takes SERVER and NAME");
    if (acao == "remove" && !alteracoes.empty())
        return usage("station remove takes no options but --company");
    if (acao == "change" && alteracoes.empty())
        return usage("station change " + posicionais[1] +
                     ": nothing to change; give at least one option");
    const std::string& server = posicionais[0];
    const std::string nome = posicionais.size() > 1 ? posicionais[1] : suitedb::nomeDestaEstacao();
    const std::string where = db::describeServer(server);
    db::Connection connection;
    abre(connection, server, false);
    if (!suitedb::schemaPresent(connection)) {
        // A missing schema and tables closed to this login look alike to schemaPresent, but the
        // remedies differ: run init, or use another login.
        if (suitedb::schemaClosedToLogin(connection))
            std::cerr << "controlpoint-db: " << where
                      << ": permission denied for the plant's tables: a station's login may not "
                         "change the plant; run "
                         "the tool with the plant's administrator login (the one that ran init or "
                         "demo)\n";
        else
            std::cerr << "controlpoint-db: " << where
                      << " holds no schema yet: run controlpoint-db init (or demo) first\n";
        return 1;
    }
    // Needs no company and no NAME, so it is answered before either is worked out; a database with
    // several companies can be listed without --company.
    if (acao == "list") {
        for (const suitedb::Estacao& e : suitedb::listaEstacoes(connection))
            std::cout << suitedb::descreve(e) << "\n";
        std::cout << "This workstation is " << suitedb::nomeDestaEstacao() << "\n";
        return 0;
    }
    // Only invalid_argument, a wrong value from the caller, is handled here and gives 2. Other
    // exceptions go up to main, which names the server and returns 1.
    try {
        const std::int64_t codigo = codigoDaEmpresa(connection, empresa);
        // From here on only estacao is used, for the database, the ports and the comparison with
        // the listed names; nome is the text as typed.
        const std::string estacao = suitedb::nomeDeEstacao(nome);
        // Checked before the database changes, so a refused station is not half set up.
        suitedb::conferePortasEtiqueta(estacao, alteracoes);
        if (acao == "remove") {
            suitedb::removeEstacao(connection, codigo, estacao);
            std::cout << "Removed: station " << estacao << " of company " << codigo << "\n";
            return 0;
        }
        if (acao == "add")
            suitedb::adicionaEstacao(connection, codigo, estacao, alteracoes);
        else
            suitedb::alteraEstacao(connection, codigo, estacao, alteracoes);
        // Reads the station back from the database, so the line shows what is stored and not what
        // was asked for. Company and name must both match, as a station belongs to one company's
        // list.
        for (const suitedb::Estacao& e : suitedb::listaEstacoes(connection))
            if (e.empresa == codigo && e.nome == estacao)
                std::cout << (acao == "add" ? "Added: " : "Changed: ") << suitedb::descreve(e)
                          << "\n";
        // Done after the database has accepted the change, so a station refused there leaves this
        // machine's settings file untouched.
        for (const std::string& linha : suitedb::gravaPortasEtiqueta(estacao, alteracoes))
            std::cout << "Label port set in " << sys::settingsFile() << ": " << linha << "\n";
    } catch (const std::invalid_argument& e) {
        std::cerr << "controlpoint-db: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

// The password from standard input, for `--password -`: one line, its end cut.
std::string senhaDaEntrada() {
    std::string linha;
    std::getline(std::cin, linha);
    // getline removes the '\n' only, so a line ending in "\r\n" would leave a '\r' in the
    // password. Input that ends at once gives an empty password.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    return linha;
}

int ecotrace(const std::vector<std::string>& args) {
    if (args.empty()) return usage("ecotrace: which command? show or set");
    const std::string& acao = args[0];
    if (acao != "show" && acao != "set") return usage("ecotrace: unknown command \"" + acao + "\"");
    const Palavras palavras = separa(args);
    const std::vector<std::string>& posicionais = palavras.posicionais;
    suitedb::AlteracoesEcoTrace alteracoes;
    // Each pair is copied, not referenced, because valor may be replaced by the password read
    // below while palavras is const.
    for (auto [opcao, valor] : palavras.opcoes) {
        // Replaced before the check, so the real password is what gets checked and stored, not the
        // "-".
        if (opcao == "password" && valor == "-") valor = senhaDaEntrada();
        try {
            suitedb::confereOpcaoEcoTrace(opcao, valor);
        } catch (const std::invalid_argument& e) {
            std::cerr << "controlpoint-db: " << e.what() << "\n";
            return 2;
        }
        alteracoes.emplace_back(opcao, valor);
    }
    if (!palavras.semValor.empty()) return usage("--" + palavras.semValor + " needs a value");
    if (posicionais.size() != 1) return usage("ecotrace " + acao + " takes SERVER");
    if (acao == "show" && !alteracoes.empty()) return usage("ecotrace show takes no options");
    if (acao == "set" && alteracoes.empty())
        return usage("ecotrace set: nothing to change; give at least one option");
    const std::string& server = posicionais[0];
    db::Connection connection;
    abre(connection, server, false);
    if (!suitedb::schemaPresent(connection)) {
        std::cerr << "controlpoint-db: " << db::describeServer(server)
                  << (suitedb::schemaClosedToLogin(connection)
                          ? ": permission denied for the plant's tables: run the tool with the "
                            "plant's administrator login\n"
                          : " holds no schema yet: run controlpoint-db init (or demo) first\n");
        return 1;
    }
    if (acao == "set") {
        try {
            suitedb::gravaEcoTrace(connection, alteracoes);
        } catch (const std::invalid_argument& e) {
            std::cerr << "controlpoint-db: " << e.what() << "\n";
            return 2;
        }
    }
    // Both actions end here: after set, this shows the record as read back from the database.
    std::cout << suitedb::descreve(suitedb::leEcoTrace(connection));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // As one of several stations of this machine: its settings file and its name.
    if (args.size() >= 2 && args[0] == "--station") {
        try {
            // Must come before any command runs, since the station's name and settings file are
            // looked up later on. --station is recognised only as the first word.
            sys::useStation(args[1]);
        } catch (const std::invalid_argument& e) {
            return usage(e.what());
        }
        // Drops both words so the rest reads as if they had not been given: "--station X demo
        // plant.db" leaves "demo plant.db".
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage("which command? init, demo, station or ecotrace");
    const std::string command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        escreveUso(std::cout);
        return 0;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // init opens this string; for the other commands it only names the database in the final
    // catch. The last word suits init and "demo --dias 5 plant.db".
    std::string server = rest.empty() ? "" : rest.back();
    try {
        if (command == "demo") return demo(rest);
        if (command == "ecotrace") {
            server = rest.size() > 1 ? rest[1] : "";
            return ecotrace(rest);
        }
        if (command == "station") {
            // The last word may be the station's NAME or an option's value, so the word after the
            // action is taken: in "station change plant.db NAME" that is plant.db.
            server = rest.size() > 1 ? rest[1] : "";
            return station(rest);
        }
        if (command != "init") return usage("unknown command \"" + command + "\"");
        // With exactly one word, server above is that word. The dash test keeps a mistyped option
        // from being opened as an SQLite file.
        if (rest.size() != 1 || rest[0].starts_with("--"))
            return usage("init takes SERVER and nothing more");
        db::Connection connection;
        abre(connection, server, true);
        const std::string where = db::describeServer(server);
        // All three outcomes end with status 0, so a script may run init again on a plant that
        // already has its schema.
        switch (suitedb::installSchema(connection)) {
            case suitedb::InstallOutcome::Created:
                std::cout << "Schema created on " << where << "\n";
                break;
            case suitedb::InstallOutcome::Upgraded:
                std::cout << "Schema already present on " << where << "; brought up to date\n";
                break;
            case suitedb::InstallOutcome::AlreadyPresent:
                std::cout << "Schema already present on " << where << "; nothing changed\n";
                break;
        }
        avisaPapelDoQuadro(connection);
        return 0;
    } catch (const std::exception& e) {
        // The last stop for what the commands do not handle themselves, such as a database that
        // does not open. It uses describeServer because the raw connection string may hold a
        // password.
        std::cerr << "controlpoint-db: " << db::describeServer(server) << ": " << e.what() << "\n";
        return 1;
    }
}
