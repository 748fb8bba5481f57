#pragma once
// The station's log: one file a day of what the operator was told and what failed
// around the station (refusals, failed writes, lost and restored connections, label
// failures, EcoTrace outcomes, errors in dialogs), for the plant's IT and auditors.

#include <filesystem>
#include <string>

namespace sys {

enum class EventLevel { Info, Warning, Error };

// Where the event happened; empty parts are written as "-".
struct EventContext {
    std::string lot;
    std::string sequence;
};

// The folder of the day files: setting `log_dir`, else $XDG_STATE_HOME/controlpoint,
// else ~/.local/state/controlpoint.
std::filesystem::path logFolder();

// Why the day's file cannot be written in logFolder() (the folder cannot be made,
// or the file cannot be opened for appending), naming the folder, the setting `log_dir`
// and the cause; empty when it can. logEvent keeps quiet about a log it cannot
// write, so this is how a station learns it at start-up. Creates the folder and the
// day's file, as the first line would.
std::string logFolderProblem();

// The station named in every line from now on (the screen sets it once it knows it).
void setLogStation(const std::string& station);

// Appends one line (time, level, station, lot, sequence, message) to the day's file
// `controlpoint_YYYY-MM-DD.log`, written through at once; files of more than 90 days
// are removed. What looks like a password or token is masked first. Never throws: a
// log that cannot be written must not stop the line.
void logEvent(EventLevel level, const EventContext& context, const std::string& message);

// The text with its secrets masked as "****": the values of names ending like a
// secret's (token, password, passwd, senha, secret, pwd, authorization, in any case)
// in JSON at any depth (also escaped inside a JSON string; string values only, so a
// document stays one), in form text and headers (`a=b&token=c`, `Authorization: Basic
// …` keeping its scheme), bearer tokens and a password inside a URL. The one rule of
// the station's log, the screens and the call log.
std::string withoutSecrets(const std::string& text);

}  // namespace sys
