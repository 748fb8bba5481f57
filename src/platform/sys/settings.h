#pragma once
// Settings of the module that do not belong in the database: read from the
// environment first, then from the settings file.
//
// The settings file is the CONTROLPOINT_SETTINGS environment variable, or
// /etc/controlpoint/controlpoint.conf; lines "name = value", '#' starts a comment.
// Secrets (the role password) belong there, with the file readable only by the
// station's user, rather than in the environment of every process.

#include <optional>
#include <string>

namespace sys {

// The value of setting `name` (environment variable CONTROLPOINT_<NAME upper-cased>
// first, then the settings file), or nothing.
std::optional<std::string> setting(const std::string& name);

// Reads one setting from a settings text ("name = value" lines).
std::optional<std::string> settingFromText(const std::string& text, const std::string& name);

// The settings file this process writes: the plant's file, or with a station named
// by --station its own beside it ("controlpoint-linha2.conf" beside
// "controlpoint.conf"), read before the plant's file.
std::string settingsFile();

// The station this process was started as (--station), upper-case; empty when none.
std::string stationName();
// The name a --station argument gives, upper-case; throws std::invalid_argument naming
// the option and what it takes.
std::string stationNameFromArgument(const std::string& name);
// Makes this process that station: its settings file, its module folder, its log and
// the name it is looked up by in the plant's station table (ClientName).
void useStation(const std::string& name);
// The problem of one settings file, as settingsFileProblem says it.
std::string settingsFileProblemOf(const std::string& file);

// Why the settings file cannot be read (it exists but is a folder, or its
// permissions keep this user out), naming the file and the cause; empty when it
// reads or does not exist (a missing file means every setting keeps its default).
// setting() passes over such a file in silence, so a station must ask this at
// start-up or lose its ports, log folder and role password without a word.
std::string settingsFileProblem();

// Where setting `name` comes from, for a message that sends IT to the right place:
// "variável de ambiente CONTROLPOINT_<NAME>" or "arquivo de configurações FILE".
std::string settingOrigin(const std::string& name);

// The settings text with `name` set to `value`: the line that the reader finds is
// replaced, comments and other lines stay as they are; a new name goes at the end.
std::string withSetting(const std::string& text, const std::string& name, const std::string& value);

// Writes `name = value` into the settings file (created with its folder when
// missing; replaced whole through a temporary file, keeping its permissions).
void writeSetting(const std::string& name, const std::string& value);

}  // namespace sys
