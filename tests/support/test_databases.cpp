#include "test_databases.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "suitedb/demo_plant.h"
#include "suitedb/schema_installer.h"

namespace testdb {

namespace {

std::atomic<int> counter{0};

std::string uniqueName(const char* prefix) {
    return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// `create`: a database is made or filled here, as plant IT's tool does: no station
// deadlines for that.
std::unique_ptr<db::Connection> openConnection(const std::string& server, bool create = false) {
    auto c = std::make_unique<db::Connection>();
    c->params().server = server;
    c->setCreateIfMissing(create);
    // Databases are made from templates on a machine that runs other tests meanwhile.
    if (create || server.ends_with(" dbname=postgres")) c->setDeadlines(300000, 300000);
    c->open();
    return c;
}

std::string withDatabase(const std::string& admin, const std::string& database) {
    // A later keyword of a connection string wins over an earlier one.
    return admin + " dbname=" + database;
}

// The demo's lots belong to the day they were seeded on, so a run that passes midnight
// needs a fresh template for the new day's tests.
std::string seedDay(Content content) {
    return content == Content::Demo ? db::DateTime::now().isoDate() : std::string();
}

void fill(db::Connection& c, Content content, const std::string& day) {
    suitedb::installSchema(c);
    if (content == Content::Demo) {
        suitedb::seedDemo(c, *db::DateTime::parse(day), kTestStation);
        // The screen's tests drive a station that waits for its serial reader after a
        // lot is chosen; the demo's own station reads from the keyboard.
        c.execute("UPDATE velta_pcp.parametro_balanca SET tipo_leitor = NULL WHERE estacao = '" +
                  std::string(kTestStation) + "'");
    }
}

// The options of CREATE DATABASE for a locale. A locale other than the cluster's is
// made from template0; copies of such a database keep its locale.
std::string createOptions(Locale locale) {
    switch (locale) {
        case Locale::C:
            return " ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
        case Locale::CLatin1:
            return " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
        default:
            return "";
    }
}

// One PostgreSQL database per test binary, content and locale holds the installed
// schema (and demo plant); each test copies it, much faster than installing it again.
std::string postgresTemplate(Content content, Locale locale) {
    static std::mutex mutex;
    static std::map<std::tuple<Content, Locale, std::string>, std::string> names;
    std::lock_guard lock(mutex);
    const auto day = seedDay(content);
    if (auto it = names.find({content, locale, day}); it != names.end()) return it->second;
    std::string name = uniqueName("cp_template_");
    auto admin = openConnection(withDatabase(postgresAdminServer(), "postgres"));
    admin->execute("CREATE DATABASE " + name + createOptions(locale));
    {
        auto c = openConnection(withDatabase(postgresAdminServer(), name), true);
        fill(*c, content, day);
    }
    if (names.empty()) {
        std::atexit([] {
            try {
                auto a = openConnection(withDatabase(postgresAdminServer(), "postgres"));
                for (const auto& [kind, n] : names)
                    a->execute("DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
            } catch (...) {
                // The private cluster is thrown away after the run anyway.
            }
        });
    }
    names[{content, locale, day}] = name;
    return name;
}

std::filesystem::path sqliteTemplate(Content content) {
    static std::mutex mutex;
    static std::map<std::pair<Content, std::string>, std::filesystem::path> files;
    static const auto folder =
        std::filesystem::temp_directory_path() / uniqueName("cp_sqlite_template_");
    std::lock_guard lock(mutex);
    const auto day = seedDay(content);
    if (auto it = files.find({content, day}); it != files.end()) return it->second;
    if (files.empty()) {
        std::filesystem::create_directories(folder);
        std::atexit([] { std::filesystem::remove_all(folder); });
    }
    auto file = folder / ("template" + std::to_string(static_cast<int>(content)) + day + ".db");
    auto c = openConnection(file.string(), true);
    fill(*c, content, day);
    c->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    c->close();
    files[{content, day}] = file;
    return file;
}

}  // namespace

std::string postgresAdminServer() {
    const char* v = std::getenv("CONTROLPOINT_TEST_PG");
    return v ? v : "";
}

std::string engineName(db::Engine engine) {
    return engine == db::Engine::Sqlite ? "SQLite" : "PostgreSQL";
}

std::string engineLabel(const ::testing::TestParamInfo<db::Engine>& info) {
    return engineName(info.param);
}

ScratchDatabase::ScratchDatabase(db::Engine engine, bool withSchema)
    : ScratchDatabase(engine, withSchema ? Content::Schema : Content::Empty) {}

ScratchDatabase::ScratchDatabase(db::Engine engine, Content content, Locale locale)
    : engine_(engine) {
    if (engine == db::Engine::Sqlite) {
        const auto folder = std::filesystem::temp_directory_path() / uniqueName("cp_sqlite_");
        std::filesystem::create_directories(folder);
        name_ = folder.string();
        server_ = (folder / "plant.db").string();
        if (content != Content::Empty) {
            std::filesystem::copy_file(sqliteTemplate(content), server_);
        } else {
            openConnection(server_, true)->close();
        }
        return;
    }
    name_ = uniqueName("cp_test_");
    auto admin = openConnection(withDatabase(postgresAdminServer(), "postgres"));
    const std::string origem = content != Content::Empty
                                   ? " TEMPLATE " + postgresTemplate(content, locale)
                                   : createOptions(locale);
    admin->execute("CREATE DATABASE " + name_ + origem);
    server_ = withDatabase(postgresAdminServer(), name_);
}

ScratchDatabase::~ScratchDatabase() {
    try {
        if (engine_ == db::Engine::Sqlite) {
            std::filesystem::remove_all(name_);
        } else {
            auto admin = openConnection(withDatabase(postgresAdminServer(), "postgres"));
            admin->execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        }
    } catch (...) {
        // Leftovers go with the temporary folder or the private cluster.
    }
}

std::unique_ptr<db::Connection> ScratchDatabase::connect() const {
    return openConnection(server_);
}

void EngineTest::SetUp() {
    if (engine() == db::Engine::Postgres && postgresAdminServer().empty()) {
        GTEST_SKIP()
            << "CONTROLPOINT_TEST_PG is not set; the test command starts a PostgreSQL server";
    }
}

ScratchDatabase& EngineTest::database() {
    if (!database_) database_ = std::make_unique<ScratchDatabase>(engine(), content(), locale());
    return *database_;
}

db::Connection& EngineTest::connection() {
    if (!connection_) connection_ = database().connect();
    return *connection_;
}

}  // namespace testdb
