#pragma once
// The demo plant: a small meat-packing plant whose slaughter day is always today.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace suitedb {

// Replaces the date marks of a seed script: {D0} is today as a date literal, {D-3}
// three days before, {T0 08:30} today at 08:30 as a date-time literal.
std::string expandDateMarks(std::string_view script, const db::DateTime& today);

enum class DemoOutcome { Seeded, AlreadyPresent };

// The folder the demo station's label ports write into: CORVANTA in the temporary
// folder (created when missing).
std::filesystem::path pastaEtiquetasDemo();

// The workstation whose peripheral settings the demo plant ships; other stations get
// a copy of them under their own name.
inline constexpr const char* kDemoWorkstation = "DEMO-PC";

// Seeds the demo plant (creating the schema first when the database is empty), in
// one transaction, with peripheral settings for `workstation` as well. A database that
// already holds the demo company is left as it is.
DemoOutcome seedDemo(db::Connection& connection, const db::DateTime& today,
                     const std::string& workstation = kDemoWorkstation);

// The day the demo plant was seeded for (its first lot's day), or nothing when the
// database holds no demo plant.
std::optional<db::DateTime> demoDay(db::Connection& connection);

// Adds `count` DIA documents of past receptions to the demo plant, so look-ups can
// be measured on a plant of realistic size. `progress` hears the rows written so far.
void seedExtraDias(db::Connection& connection, std::int64_t count, const db::DateTime& today,
                   const std::function<void(std::int64_t)>& progress = {});

}  // namespace suitedb
