#include "test_databases.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "suitedb/schema_installer.h"

namespace testdb {

namespace {

std::atomic<int> counter{0};

std::string uniqueName(const char* prefix) {
    return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

std::unique_ptr<db::Connection> openConnection(const std::string& server, bool create = false) {
    auto c = std::make_unique<db::Connection>();
    c->params().server = server;
    c->setCreateIfMissing(create);
    c->open();
    return c;
}

std::string withDatabase(const std::string& admin, const std::string& database) {
    // A later keyword of a connection string wins over an earlier one.
    return admin + " dbname=" + database;
}

// One PostgreSQL database per test binary holds the installed schema; each test
// copies it, which is much faster than installing the schema again.
std::string postgresTemplate() {
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] {
        name = uniqueName("cp_template_");
        auto admin = openConnection(withDatabase(postgresAdminServer(), "postgres"));
        admin->execute("CREATE DATABASE " + name);
        {
            auto c = openConnection(withDatabase(postgresAdminServer(), name));
            suitedb::installSchema(*c);
        }
        std::atexit([] {
            try {
                auto a = openConnection(withDatabase(postgresAdminServer(), "postgres"));
                a->execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
            } catch (...) {
                // The private cluster is thrown away after the run anyway.
            }
        });
    });
    return name;
}

std::filesystem::path sqliteTemplate() {
    static std::once_flag once;
    static std::filesystem::path file;
    std::call_once(once, [] {
        const auto folder = std::filesystem::temp_directory_path() / uniqueName("cp_sqlite_template_");
        std::filesystem::create_directories(folder);
        file = folder / "template.db";
        auto c = openConnection(file.string(), true);
        suitedb::installSchema(*c);
        c->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        c->close();
        std::atexit([] { std::filesystem::remove_all(file.parent_path()); });
    });
    return file;
}

}  // namespace

std::string postgresAdminServer() {
    const char* v = std::getenv("CONTROLPOINT_TEST_PG");
    return v ? v : "";
}

std::string engineName(db::Engine engine) { return engine == db::Engine::Sqlite ? "SQLite" : "PostgreSQL"; }

std::string engineLabel(const ::testing::TestParamInfo<db::Engine>& info) { return engineName(info.param); }

ScratchDatabase::ScratchDatabase(db::Engine engine, bool withSchema) : engine_(engine) {
    if (engine == db::Engine::Sqlite) {
        const auto folder = std::filesystem::temp_directory_path() / uniqueName("cp_sqlite_");
        std::filesystem::create_directories(folder);
        name_ = folder.string();
        server_ = (folder / "plant.db").string();
        if (withSchema) {
            std::filesystem::copy_file(sqliteTemplate(), server_);
        } else {
            openConnection(server_, true)->close();
        }
        return;
    }
    name_ = uniqueName("cp_test_");
    auto admin = openConnection(withDatabase(postgresAdminServer(), "postgres"));
    admin->execute("CREATE DATABASE " + name_ + (withSchema ? " TEMPLATE " + postgresTemplate() : ""));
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

std::unique_ptr<db::Connection> ScratchDatabase::connect() const { return openConnection(server_); }

void EngineTest::SetUp() {
    if (engine() == db::Engine::Postgres && postgresAdminServer().empty()) {
        GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set; the test command starts a PostgreSQL server";
    }
}

ScratchDatabase& EngineTest::database() {
    if (!database_) database_ = std::make_unique<ScratchDatabase>(engine(), wantsSchema());
    return *database_;
}

db::Connection& EngineTest::connection() {
    if (!connection_) connection_ = database().connect();
    return *connection_;
}

}  // namespace testdb
