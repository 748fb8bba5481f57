/*
 * Looks up, reports on and writes the module's named settings. A lookup tries the environment,
 * then the station's own file if a station is set, then the plant's file, and the first hit wins.
 * File lookups share a cache, guarded by one mutex, that is checked against the file's metadata on
 * every call. The station lives in the environment, so useStation() has to run before the first
 * lookup that should see the station's file. Writing goes to a single file, the station's own if
 * there is one.
 */
#include "settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "system_error.h"

namespace sys {

namespace {

// Stripping '\r' as well lets files with Windows line ends read the same.
std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name and value of a "name = value" line; nothing for a blank line, a comment
// or a line without '='.
std::optional<std::pair<std::string, std::string>> settingLine(const std::string& line) {
    const std::string t = trim(line);
    const std::size_t eq = t.find('=');
    if (t.empty() || t.front() == '#' || eq == std::string::npos) return std::nullopt;
    // Only the first '=' splits, so "Log_Dir = /a=b" gives "log_dir" and "/a=b". A '#' further
    // along the line stays in the value, and "name =" gives an empty value, not nothing.
    return std::pair{lower(trim(t.substr(0, eq))), trim(t.substr(eq + 1))};
}

std::string environmentVariable(const std::string& name) {
    std::string variable = "CONTROLPOINT_";
    for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return variable;
}

}  // namespace

std::optional<std::string> settingFromText(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (const auto s = settingLine(line); s && s->first == lower(name)) return s->second;
    return std::nullopt;
}

namespace {

std::string plantSettingsFile() {
    const char* file = std::getenv("CONTROLPOINT_SETTINGS");
    // An empty variable counts as unset here, unlike in setting().
    return file && *file ? file : "/etc/controlpoint/controlpoint.conf";
}

// The files read, the station's own first.
std::vector<std::string> settingsFiles() {
    const std::string plant = plantSettingsFile();
    if (stationName().empty()) return {plant};
    return {settingsFile(), plant};
}

// A settings file as last read, and what tells that it changed since. A station asks
// for settings many times per animal: the file is read again only when it changed.
struct ReadFile {
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has this size, so a new entry never matches and its file gets read.
    off_t size = -1;
    timespec modified{}, changed{};
    std::map<std::string, std::string> values;  // the first line of each name
};

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Returns a copy made while the lock is still held, since another thread may replace the cached
// values right after.
std::optional<std::string> settingIn(const std::string& file, const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, ReadFile> files;
    struct stat st {};
    const std::lock_guard<std::mutex> lock(mutex);
    if (::stat(file.c_str(), &st) != 0) {
        // Forgets the old values, so a deleted file stops supplying settings at once.
        files.erase(file);
        return std::nullopt;
    }
    ReadFile& cached = files[file];
    // A file changed within the last seconds may change again within the clock's grain
    // and keep its times: it is read again until it settles.
    const bool settled =
        std::time(nullptr) - st.st_mtim.tv_sec > 2 && std::time(nullptr) - st.st_ctim.tv_sec > 2;
    // With whole seconds, a file changed at second 100 is still read again at 102 and served from
    // memory from 103 on. A time stamp in the future never settles, so such a file is read on each
    // call.
    if (!(settled && cached.device == st.st_dev && cached.inode == st.st_ino &&
          cached.size == st.st_size && sameTime(cached.modified, st.st_mtim) &&
          sameTime(cached.changed, st.st_ctim))) {
        // The stamps come from before the reading: a change made in between shows as a difference
        // at the next call. Starting from an empty map drops names deleted from the file, and
        // emplace keeps the first of duplicate lines, as settingFromText does.
        cached = ReadFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, {}};
        std::ifstream in(file);
        std::string line;
        while (in && std::getline(in, line))
            if (auto s = settingLine(line)) cached.values.emplace(std::move(s->first), s->second);
    }
    const auto it = cached.values.find(lower(name));
    if (it == cached.values.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<std::string> setting(const std::string& name) {
    // A variable that is set but empty still counts: it returns an empty text and hides the value
    // in the files.
    if (const char* v = std::getenv(environmentVariable(name).c_str())) return std::string(v);
    for (const std::string& file : settingsFiles())
        if (auto value = settingIn(file, name)) return value;
    return std::nullopt;
}

std::string stationName() {
    const char* name = std::getenv("CONTROLPOINT_STATION");
    return name ? name : "";
}

std::string stationNameFromArgument(const std::string& name) {
    std::string cleaned;
    for (char c : name) cleaned += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name becomes part of a file name, so '/', '.' and blanks are refused: "linha2" passes as
    // "LINHA2", "linha 2" throws.
    const bool valid =
        !cleaned.empty() && cleaned.size() <= 15 &&
        std::all_of(cleaned.begin(), cleaned.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
    if (!valid)
        throw std::invalid_argument(
            "--station \"" + name +
            "\": takes the station's name, 1 to 15 letters, digits, '-' or '_'");
    return cleaned;
}

void useStation(const std::string& name) {
    // Checked first, so a bad name throws before the environment is touched.
    const std::string cleaned = stationNameFromArgument(name);
    ::setenv("CONTROLPOINT_STATION", cleaned.c_str(), 1);
    // The name the station is looked up by in the plant's station table.
    ::setenv("ClientName", cleaned.c_str(), 1);
}

std::string settingsFile() {
    std::string plant = plantSettingsFile();
    const std::string station = lower(stationName());
    if (station.empty()) return plant;
    const std::filesystem::path base = plant;
    // A plant file without an extension works too: "/srv/plant" with station LINHA2 gives
    // "/srv/plant-linha2".
    return (base.parent_path() / (base.stem().string() + "-" + station + base.extension().string()))
        .string();
}

std::string settingsFileProblem() {
    for (const std::string& file : settingsFiles())
        if (std::string problem = settingsFileProblemOf(file); !problem.empty()) return problem;
    return {};
}

std::string settingsFileProblemOf(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const auto status = fs::status(file, failed);
    // Looked at before the error code, which a missing file may set as well.
    if (status.type() == fs::file_type::not_found) return {};
    if (failed)
        return "Não foi possível ler o arquivo de configurações " + file + ": " +
               systemErrorText(failed.value());
    if (fs::is_directory(status))
        return "Não foi possível ler o arquivo de configurações " + file + ": é uma pasta";
    // A successful call does not clear errno, so an older failure could otherwise be named as the
    // cause.
    errno = 0;
    std::ifstream in(file);
    std::string line;
    // A folder or a file without read permission opens on some systems and fails at
    // the first read; reading a line tells both apart from an empty file.
    if (in && (std::getline(in, line) || in.eof())) return {};
    // Kept at once, because building the message may change errno.
    const int cause = errno;
    return "Não foi possível ler o arquivo de configurações " + file + ": " +
           (cause != 0 ? systemErrorText(cause) : "erro de leitura");
}

std::string settingOrigin(const std::string& name) {
    const std::string variable = environmentVariable(name);
    if (std::getenv(variable.c_str())) return "variável de ambiente " + variable;
    for (const std::string& file : settingsFiles())
        if (settingIn(file, name)) return "arquivo de configurações " + file;
    // Set nowhere: names the file where writeSetting would put it.
    return "arquivo de configurações " + settingsFile();
}

std::string withSetting(const std::string& text, const std::string& name,
                        const std::string& value) {
    std::istringstream in(text);
    std::string line, out;
    bool done = false;
    while (std::getline(in, line)) {
        if (!done) {
            const auto s = settingLine(line);
            // Only the first match is replaced, as it is the one the reader takes; later
            // duplicates stay. A commented-out "# name = 1" does not match, so the setting is then
            // added at the end.
            if (s && s->first == lower(name)) {
                line = name + " = " + value;
                done = true;
            }
        }
        // Ends the last line too, so an added setting never runs into it.
        out += line + "\n";
    }
    if (!done) out += name + " = " + value + "\n";
    return out;
}

// An environment variable of the same setting still wins over what is written here.
void writeSetting(const std::string& name, const std::string& value) {
    namespace fs = std::filesystem;
    // A line break would turn the rest of the value into a line of its own, read as another
    // setting.
    if (value.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("a setting's value is one line");
    const fs::path file = settingsFile();
    std::string text;
    if (std::ifstream in(file); in) {
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    // In the same folder, so that the rename stays within one file system and readers see either
    // the old file or the new one.
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << withSetting(text, name, value);
        // Buffered text may fail only when it is written out, on a full disk for instance, so the
        // check comes after the flush.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    // The file may hold the role password: keep whatever the plant restricted it to.
    if (fs::exists(file, ec))
        fs::permissions(temporary, fs::status(file).permissions(), ec);
    else
        fs::permissions(temporary,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, ec);
    // Separate from ec, which the removal below overwrites before the message is built.
    std::error_code renamed;
    fs::rename(temporary, file, renamed);
    if (renamed) {
        fs::remove(temporary, ec);
        throw std::runtime_error("cannot write " + file.string() + ": " + renamed.message());
    }
}

}  // namespace sys
