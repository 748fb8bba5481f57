#pragma once
// Fresh databases for tests, on both engines. SQLite databases are files in a
// temporary folder; PostgreSQL databases are created on the server named by the
// environment variable CONTROLPOINT_TEST_PG (a libpq connection string of a user
// that may create databases), which the test command starts for the run.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/db/connection.h"

namespace testdb {

// The PostgreSQL server of this run, or "" when none was given.
std::string postgresAdminServer();

// What a scratch database starts with.
enum class Content { Empty, Schema, Demo };

// How a PostgreSQL database is made: with the cluster's own locale, or with the plain C
// locale (the server's upper() and lower() then know ASCII letters only), in UTF-8 or
// in Latin-1. SQLite has no such setting.
enum class Locale { Cluster, C, CLatin1 };

// The workstation name the demo template gives its peripheral settings.
inline constexpr const char* kTestStation = "TEST-STATION";

// A database that exists for the lifetime of the object and is dropped afterwards.
class ScratchDatabase {
  public:
    // `withSchema`: the suite's schema is already installed.
    ScratchDatabase(db::Engine engine, bool withSchema);
    // Content::Demo: the demo plant dated today, with settings for kTestStation.
    ScratchDatabase(db::Engine engine, Content content, Locale locale = Locale::Cluster);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Server name to give a Connection (an SQLite path or a connection string).
    const std::string& server() const { return server_; }
    // A new open connection to it.
    std::unique_ptr<db::Connection> connect() const;

  private:
    db::Engine engine_;
    std::string server_;
    std::string name_;  // PostgreSQL database name or SQLite folder
};

std::string engineName(db::Engine engine);

// Fixture for tests that run once per engine: TEST_P(X, ...) with
// INSTANTIATE_TEST_SUITE_P(Engines, X, testdb::engines(), testdb::engineLabel).
class EngineTest : public ::testing::TestWithParam<db::Engine> {
  protected:
    void SetUp() override;
    db::Engine engine() const { return GetParam(); }
    // A fresh database with the schema, and a connection to it.
    ScratchDatabase& database();
    db::Connection& connection();

    virtual bool wantsSchema() const { return true; }
    virtual Content content() const { return wantsSchema() ? Content::Schema : Content::Empty; }
    virtual Locale locale() const { return Locale::Cluster; }

  private:
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<db::Connection> connection_;
};

inline auto engines() {
    return ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres);
}
std::string engineLabel(const ::testing::TestParamInfo<db::Engine>& info);

}  // namespace testdb
