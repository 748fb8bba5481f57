#include "demo_plant.h"

#include <regex>

#include "platform/db/query.h"
#include "suitedb/schema_installer.h"

namespace suitedb {

std::string expandDateMarks(std::string_view script, const db::DateTime& today) {
    static const std::regex mark(R"(\{([DT])([+-]?[0-9]+)(?: ([0-9]{2}):([0-9]{2}))?\})");
    std::string out;
    const std::string text(script);
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), mark), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        const db::DateTime day = today.date().addDays(std::stoll(m[2].str()));
        if (m[1] == "D") {
            out += "'" + day.isoDate() + "'";
        } else {
            const int hour = m[3].matched ? std::stoi(m[3].str()) : 0;
            const int minute = m[4].matched ? std::stoi(m[4].str()) : 0;
            out += "'" + db::DateTime::fromSeconds(day.seconds() + hour * 3600 + minute * 60).isoDateTime() + "'";
        }
        last = m[0].second;
    }
    out.append(last, text.cend());
    return out;
}

namespace {

bool demoPresent(db::Connection& connection) {
    db::Query q(connection, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = 1");
    q.open();
    return q.value("n").toInt() > 0;
}

}  // namespace

DemoOutcome seedDemo(db::Connection& connection, const db::DateTime& today) {
    installSchema(connection);
    if (demoPresent(connection)) return DemoOutcome::AlreadyPresent;
    db::Transaction transaction(connection);
    connection.executeScript(expandDateMarks(embeddedFile("demo.sql"), today));
    transaction.commit();
    return DemoOutcome::Seeded;
}

void seedExtraDias(db::Connection& connection, std::int64_t count, const db::DateTime& today,
                   const std::function<void(std::int64_t)>& progress) {
    (void)connection;
    (void)count;
    (void)today;
    (void)progress;
}

}  // namespace suitedb
