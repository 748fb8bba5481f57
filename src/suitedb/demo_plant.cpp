/*
 * Fills a database with a demonstration plant and, on request, with a large batch of extra animal
 * documents. seedDemo installs the schema, runs the embedded script with its date marks turned
 * into dates around today, and gives the workstation its own peripheral settings. The company with
 * code 1 tells later calls that the demo is in place. seedExtraDias builds a chain of order,
 * reception, GTAs and documents on ids above the existing ones. Both do their inserts in one
 * transaction that is committed at the end.
 */
#include "demo_plant.h"

#include <regex>

#include "platform/db/query.h"
#include "platform/sys/module_folder.h"
#include "suitedb/schema_installer.h"

namespace suitedb {

std::string expandDateMarks(std::string_view script, const db::DateTime& today) {
    // Matches {D-30} or {T+1 06:30}: a letter, a day offset with optional sign, and an optional
    // time. Text that does not fit the pattern is copied unchanged.
    static const std::regex mark(R"(\{([DT])([+-]?[0-9]+)(?: ([0-9]{2}):([0-9]{2}))?\})");
    std::string out;
    // The match iterators point into this copy, so it has to live until the tail has been
    // appended.
    const std::string text(script);
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), mark), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        // The offset counts from the date of today, without its time of day, so the result does
        // not depend on the hour of seeding.
        const db::DateTime day = today.date().addDays(std::stoll(m[2].str()));
        if (m[1] == "D") {
            out += "'" + day.isoDate() + "'";
        } else {
            const int hour = m[3].matched ? std::stoi(m[3].str()) : 0;
            const int minute = m[4].matched ? std::stoi(m[4].str()) : 0;
            // {T0 06:30} adds 6 * 3600 + 30 * 60 = 23400 seconds to midnight; a T mark without a
            // time stays at midnight.
            out += "'" +
                   db::DateTime::fromSeconds(day.seconds() + std::int64_t{hour} * 3600 +
                                             std::int64_t{minute} * 60)
                       .isoDateTime() +
                   "'";
        }
        last = m[0].second;
    }
    // Adds what follows the last mark, or the whole script when there was none.
    out.append(last, text.cend());
    return out;
}

std::filesystem::path pastaEtiquetasDemo() {
    return sys::moduleFolder();
}

namespace {

// Queries a table directly, so the schema must exist before this is called.
bool demoPresent(db::Connection& connection) {
    db::Query q(connection, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = 1");
    q.open();
    return q.value("n").toInt() > 0;
}

// Copies the demo workstation's peripheral settings under another station's name.
void copyWorkstation(db::Connection& connection, const std::string& workstation) {
    db::Query demo(connection,
                   "SELECT * FROM velta_pcp.parametro_balanca WHERE estacao = :ESTACAO");
    demo.param("ESTACAO").setText(kDemoWorkstation);
    demo.open();
    for (demo.first(); !demo.eof(); demo.next()) {
        std::string names, values;
        // The statement is built from the columns the query returned, so a column added to the
        // table is copied without a change here.
        for (const db::ColumnInfo& column : demo.columns()) {
            names += (names.empty() ? "" : ", ") + column.name;
            values += (values.empty() ? ":" : ", :") + column.name;
        }
        db::Query insert(connection, "INSERT INTO velta_pcp.parametro_balanca (" + names +
                                         ") VALUES (" + values + ")");
        for (const db::ColumnInfo& column : demo.columns())
            insert.bind(column.name, demo.value(column.name));
        // Bound after the loop, which has just set this parameter to the demo station's name; the
        // other order would insert the row under the old name.
        insert.param("ESTACAO").setText(workstation);
        insert.execute();
    }
}

}  // namespace

DemoOutcome seedDemo(db::Connection& connection, const db::DateTime& today,
                     const std::string& workstation) {
    // Must come first, as demoPresent reads a table that the schema creates.
    installSchema(connection);
    if (demoPresent(connection)) return DemoOutcome::AlreadyPresent;
    db::Transaction transaction(connection);
    connection.executeScript(expandDateMarks(embeddedFile("demo.sql"), today));
    // The demo station prints its leather labels into a file of its module's folder. A
    // shared plant keeps no machine's path: its plant-wide value is the identification
    // label's port, and a station sends them elsewhere with a setting of its own
    // (leather_port).
    const bool compartilhada = connection.engine() != db::Engine::Sqlite;
    db::Query couro(connection,
                    "UPDATE velta_pec.parametros SET porta_impressao_ponto1_couro = :PORTA");
    couro.param("PORTA").setText(
        compartilhada ? "TSPRN" : (pastaEtiquetasDemo() / "etiqueta-couro.prn").string());
    couro.execute();
    db::Query known(
        connection,
        "SELECT count(*) AS n FROM velta_pcp.parametro_balanca WHERE estacao = :ESTACAO");
    known.param("ESTACAO").setText(workstation);
    known.open();
    // A station that already has settings, for instance from the script, keeps them and gets no
    // second set.
    if (known.value("n").toInt() == 0) copyWorkstation(connection, workstation);
    // Commits the company row together with everything else, so a run that stops earlier does not
    // pass for a finished demo.
    transaction.commit();
    return DemoOutcome::Seeded;
}

std::optional<db::DateTime> demoDay(db::Connection& connection) {
    // The order matters: the schema test stops the expression before demoPresent can query a table
    // that is not there.
    if (!schemaPresent(connection) || !demoPresent(connection)) return std::nullopt;
    db::Query q(connection, "SELECT data FROM velta_pec.lote_abate WHERE id_lote_abate = 1");
    q.open();
    if (q.eof() || q.value("data").isNull()) return std::nullopt;
    return q.value("data").toDateTime().date();
}

namespace {

// An empty table gives 1, and a highest id of 41 gives 42. Names cannot be bound as parameters, so
// table and column go into the SQL text and must be fixed names from the code.
std::int64_t nextId(db::Connection& connection, const std::string& table,
                    const std::string& column) {
    db::Query q(connection, "SELECT COALESCE(MAX(" + column + "), 0) + 1 AS id FROM " + table);
    q.open();
    return q.value("id").toInt();
}

// Numbers i in [FIRST, LAST] as rows, written once for both engines.
constexpr const char* kNumbers =
    "WITH RECURSIVE n(i) AS (SELECT CAST(:FIRST AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < "
    ":LAST) ";

}  // namespace

void seedExtraDias(db::Connection& connection, std::int64_t count, const db::DateTime& today,
                   const std::function<void(std::int64_t)>& progress) {
    if (count <= 0) return;
    constexpr std::int64_t kDiasPerGta = 1000;
    constexpr std::int64_t kChunk = 100000;
    if (!schemaPresent(connection)) seedDemo(connection, today);
    // Opened after the possible seedDemo call, which runs and commits a transaction of its own.
    db::Transaction transaction(connection);

    // One archived purchase of long ago holds the documents, a GTA per thousand heads.
    const std::int64_t order =
        nextId(connection, "velta_pec.ordem_compra_gado", "id_ordem_compra_gado");
    const std::int64_t reception =
        nextId(connection, "velta_pec.recebimento_gado", "id_recebimento_gado");
    const std::int64_t firstGta = nextId(connection, "velta_pec.gta", "id_gta");
    const std::int64_t firstDia = nextId(connection, "velta_pec.dia", "id_dia");
    // Rounds up, so a partly filled GTA still gets its row: 2500 documents give 3499 / 1000 = 3.
    const std::int64_t gtas = (count + kDiasPerGta - 1) / kDiasPerGta;

    db::Query q(connection,
                "INSERT INTO velta_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, "
                "data_ordem, data_abate) "
                "SELECT :ID, MIN(codigo_empresa), :DATA, :DATA FROM velta_fis.empresa");
    q.param("ID").setInteger(order);
    q.param("DATA").setDate(today.addDays(-400));
    q.execute();
    q.setSql(
        "INSERT INTO velta_pec.recebimento_gado (id_recebimento_gado, id_ordem_compra_gado, "
        "data_recebimento) "
        "VALUES (:ID, :ORDEM, :DATA)");
    q.param("ID").setInteger(reception);
    q.param("ORDEM").setInteger(order);
    q.param("DATA").setDateTime(today.addDays(-401));
    q.execute();
    q.setSql(std::string(kNumbers) +
             "INSERT INTO velta_pec.gta (id_gta, id_recebimento_gado, numero_gta, serie_gta, uf, "
             "data_emissao) "
             "SELECT i, :RECEBIMENTO, CAST(900000 + i AS VARCHAR(20)), 'A', 'GO', :DATA FROM n");
    // Both ends are included, hence the -1: with a first id of 11 and 3 GTAs the rows are 11, 12
    // and 13, numbered 900011 to 900013.
    q.param("FIRST").setInteger(firstGta);
    q.param("LAST").setInteger(firstGta + gtas - 1);
    q.param("RECEBIMENTO").setInteger(reception);
    q.param("DATA").setDate(today.addDays(-402));
    q.execute();

    // Odd documents get 14 digits and even ones 16, as the national system issues both;
    // numbering from the first free id keeps a second batch clear of the first.
    q.setSql(std::string(kNumbers) +
             "INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, id_raca) "
             "SELECT :BASE + i, "
             "       CASE WHEN i % 2 = 1 THEN '3' || LPAD(CAST(:BASE + i AS VARCHAR(20)), 13, '0') "
             "            ELSE '2' || LPAD(CAST(:BASE + i AS VARCHAR(20)), 15, '0') END, "
             "       :GTA + i / 1000, "
             "       CASE WHEN i % 3 = 0 THEN 'F' ELSE 'M' END, "
             "       12 + i % 30, "
             "       (SELECT MIN(id_raca) FROM velta_pec.raca) "
             "  FROM n");
    // BASE and GTA stay bound for all chunks, while i runs on from 0 across them. The 1000 in the
    // SQL must equal kDiasPerGta: with 2500 documents the last i is 2499, which falls on GTA + 2,
    // the third and last one created. Parity is that of i, not of the id: BASE 501 and i = 1 give
    // id 502 and the number 3 followed by 0000000000502.
    q.param("BASE").setInteger(firstDia);
    q.param("GTA").setInteger(firstGta);
    for (std::int64_t done = 0; done < count;) {
        // 250000 documents run as 100000, 100000 and 50000. The size is at least 1 inside the
        // loop, as kNumbers needs.
        const std::int64_t size = std::min(kChunk, count - done);
        q.param("FIRST").setInteger(done);
        q.param("LAST").setInteger(done + size - 1);
        q.execute();
        done += size;
        // Receives the running total, not the chunk size, and is called before the commit, so the
        // rows it reports are not yet permanent.
        if (progress) progress(done);
    }
    transaction.commit();
}

}  // namespace suitedb
