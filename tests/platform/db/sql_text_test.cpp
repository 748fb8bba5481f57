/*
 * Feeds fixed SQL texts to translateSql and splitSqlScript and compares the results as text,
 * opening no database. Both functions must tell code from quoted text and comments, so the samples
 * put parameters, schema names and semicolons where they must be left alone.
 */
#include "platform/db/sql_text.h"

#include <gtest/gtest.h>

using db::Engine;
using db::translateSql;

namespace {

TEST(TranslateSql, ListsParametersInOrderOfFirstAppearanceIgnoringCase) {
    const auto p = translateSql(
        "SELECT :b, :A, :B FROM t WHERE x = ':NOTME' AND y::int = 1 /* :no */ -- :nor\n AND z = "
        ":a_1",
        Engine::Postgres);
    // Names come back upper-cased and once each: :b and :B share $1, :A is $2, and :a_1 is a name
    // of its own, so it gets $3.
    EXPECT_EQ(p.names, (std::vector<std::string>{"B", "A", "A_1"}));
    EXPECT_EQ(p.text,
              "SELECT $1, $2, $1 FROM t WHERE x = ':NOTME' AND y::int = 1 /* :no */ -- :nor\n AND "
              "z = $3");
    EXPECT_EQ(translateSql("SELECT c FROM t WHERE k = :1", Engine::Sqlite).text,
              "SELECT c FROM t WHERE k = ?1");
}

TEST(TranslateSql, MapsSuiteSchemasAndBuiltinsPerEngine) {
    const char* sql =
        "SELECT D.NUMERO_DIA, SYSDATE, CAST(x AS VARCHAR2(40)) FROM VELTA_PEC.DIA D, public.t "
        "WHERE s = 'velta_pec.dia' AND nextval('velta_pec.sq_registro_abate') > 0";
    // SQLite loses the VELTA_PEC prefix that PostgreSQL keeps; public.t and the quoted sequence
    // name stay on both.
    EXPECT_EQ(translateSql(sql, Engine::Sqlite).text,
              "SELECT D.NUMERO_DIA, sysdate(), CAST(x AS VARCHAR(40)) FROM DIA D, public.t "
              "WHERE s = 'velta_pec.dia' AND nextval('velta_pec.sq_registro_abate') > 0");
    EXPECT_EQ(translateSql(sql, Engine::Postgres).text,
              "SELECT D.NUMERO_DIA, LOCALTIMESTAMP(0), CAST(x AS VARCHAR(40)) FROM VELTA_PEC.DIA "
              "D, public.t "
              "WHERE s = 'velta_pec.dia' AND nextval('velta_pec.sq_registro_abate') > 0");
    // A column that happens to be called like a schema is left alone.
    EXPECT_EQ(translateSql("SELECT r.velta FROM velta.t r", Engine::Sqlite).text,
              "SELECT r.velta FROM t r");
}

TEST(SplitSqlScript, SplitsOnlyAtStatementEnds) {
    const auto parts = db::splitSqlScript(
        "CREATE TABLE a(x TEXT DEFAULT ';');\n"
        "-- a comment; with a semicolon\n"
        "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql;\n"
        "/* ; */ ;\n"
        "INSERT INTO a VALUES ('it''s; fine')");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "CREATE TABLE a(x TEXT DEFAULT ';')");
    EXPECT_NE(parts[1].find("SELECT 1; $$"), std::string::npos);
    EXPECT_NE(parts[2].find("'it''s; fine'"), std::string::npos);
}

}  // namespace
