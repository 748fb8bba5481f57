// controlpoint-db: creates the suite's schema and seeds the demo plant.
//
//   controlpoint-db init SERVER
//   controlpoint-db demo [--dias N] SERVER
//
// SERVER is an SQLite file path, a "postgresql://" URL or a "key=value" connection
// string. A PostgreSQL password is best given through PGPASSWORD or ~/.pgpass, so it
// stays out of the process list.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "suitedb/demo_plant.h"
#include "platform/sys/workstation.h"
#include "suitedb/schema_installer.h"

namespace {

int usage() {
    std::cerr << "usage: controlpoint-db init SERVER\n"
                 "       controlpoint-db demo [--dias N] SERVER\n"
                 "SERVER: an SQLite file, a postgresql:// URL or a key=value connection string\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args.front();
    std::int64_t extraDias = 0;
    std::string server;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dias" && command == "demo" && i + 1 < args.size()) {
            try {
                std::size_t used = 0;
                extraDias = std::stoll(args[++i], &used);
                if (used != args[i].size() || extraDias < 0) throw std::invalid_argument("");
            } catch (const std::exception&) {
                std::cerr << "controlpoint-db: --dias takes a whole number of documents, not \"" << args[i] << "\"\n";
                return 2;
            }
        } else if (server.empty() && !args[i].starts_with("--")) {
            server = args[i];
        } else {
            return usage();
        }
    }
    if (server.empty() || (command != "init" && command != "demo")) return usage();

    const std::string where = db::describeServer(server);
    try {
        db::Connection connection;
        connection.params().server = server;
        connection.setCreateIfMissing(true);
        connection.open();
        if (command == "init") {
            switch (suitedb::installSchema(connection)) {
                case suitedb::InstallOutcome::Created: std::cout << "Schema created on " << where << "\n"; break;
                case suitedb::InstallOutcome::Upgraded:
                    std::cout << "Schema already present on " << where << "; brought up to date\n";
                    break;
                case suitedb::InstallOutcome::AlreadyPresent:
                    std::cout << "Schema already present on " << where << "; nothing changed\n";
                    break;
            }
            return 0;
        }
        const db::DateTime today = db::DateTime::now().date();
        const std::string station = sys::workstationName(sys::clientName(), sys::computerName(), true);
        if (suitedb::seedDemo(connection, today, station) == suitedb::DemoOutcome::Seeded)
            std::cout << "Demo plant for " << today.isoDate() << " seeded on " << where << " (workstation "
                      << station << ")\n";
        else
            std::cout << "Demo plant already present on " << where << "; nothing changed\n";
        if (extraDias > 0) {
            const auto start = std::chrono::steady_clock::now();
            suitedb::seedExtraDias(connection, extraDias, today, [&](std::int64_t done) {
                std::fprintf(stderr, "\r%lld of %lld DIA documents", static_cast<long long>(done),
                             static_cast<long long>(extraDias));
            });
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "\n");
            std::cout << "Added " << extraDias << " DIA documents in " << seconds << " s\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "controlpoint-db: " << where << ": " << e.what() << "\n";
        return 1;
    }
}
