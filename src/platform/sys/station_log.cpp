#include "platform/sys/station_log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/sys/settings.h"
#include "platform/sys/system_error.h"
#include "platform/sys/text.h"

namespace sys {

namespace {

struct LogState {
    std::mutex lock;
    std::filesystem::path folder;
    std::shared_ptr<spdlog::logger> logger;
    std::string station;
};

LogState& logState() {
    static LogState r;
    return r;
}

// The logger of `folder`, made again when the folder changed (a setting changed).
std::shared_ptr<spdlog::logger> loggerFor(LogState& r, const std::filesystem::path& folder) {
    if (r.logger && r.folder == folder) return r.logger;
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    constexpr std::uint16_t kDays = 90;
    auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(
        (folder / "controlpoint.log").string(), 0, 0, false, kDays);
    auto logger = std::make_shared<spdlog::logger>("controlpoint", std::move(sink));
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
    logger->set_level(spdlog::level::info);
    // Few lines a minute, each of which may be the last before a crash.
    logger->flush_on(spdlog::level::info);
    r.folder = folder;
    r.logger = std::move(logger);
    return r.logger;
}

// Bytes of a message kept in one line of the log.
constexpr std::size_t kLineBytes = 4096;

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

}  // namespace

std::filesystem::path logFolder() {
    if (const auto folder = setting("log_dir"); folder && !folder->empty()) return *folder;
    std::filesystem::path folder;
    if (const char* stateHome = std::getenv("XDG_STATE_HOME"); stateHome && *stateHome) {
        folder = std::filesystem::path(stateHome) / "controlpoint";
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" /
                 "controlpoint";
    }
    // Each station of the machine (--station) logs apart.
    return stationName().empty() ? folder : folder / stationName();
}

// Below this the day's lines would soon be lost (a busy day writes a few hundred KB).
constexpr unsigned long long kMinLogSpace = 256ULL * 1024;

std::string logFolderProblem() {
    const std::filesystem::path folder = logFolder();
    const auto configured = setting("log_dir");
    const std::string origin =
        configured && !configured->empty()
            ? "configuração log_dir, definida em " + settingOrigin("log_dir")
            : "pasta padrão; outra pode ser escolhida na configuração log_dir";
    auto problem = [&](const std::string& cause) {
        return "Não é possível gravar o registro da estação na pasta " + folder.string() + " (" +
               origin + "): " + cause;
    };
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) return problem(systemErrorText(failed.value()));
    // The name the daily sink gives the day's file.
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const std::filesystem::path file = folder / (std::string("controlpoint_") + day + ".log");
    errno = 0;
    std::FILE* f = std::fopen(file.c_str(), "a");
    if (!f) return problem(systemErrorText(errno));
    std::fclose(f);
    // A full disk opens the file and loses every line written to it: said at start-up,
    // not found in an empty log after the shift.
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0) {
        const unsigned long long freeBytes =
            static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
        if (freeBytes < kMinLogSpace)
            return problem("disco cheio (" + std::to_string(freeBytes / 1024) + " KB livres)");
    }
    return {};
}

void setLogStation(const std::string& station) {
    LogState& r = logState();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.station = station;
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `name` (lower case) stands at `i`, in any case.
bool startsAt(std::string_view t, std::size_t i, std::string_view name) {
    if (t.size() - i < name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (lower(t[i + k]) != name[k]) return false;
    return true;
}

std::size_t skipBlanks(std::string_view t, std::size_t i) {
    while (i < t.size() && isBlank(t[i])) ++i;
    return i;
}

// How the name of a secret ends, in any case: "x-access-token", "authToken",
// "access_token", "role_password", "client_secret" and "Proxy-Authorization" are all
// secrets' names. The same words serve JSON members, form fields and headers.
constexpr std::string_view kSecretEndings[] = {"authorization", "password", "passwd", "secret",
                                               "senha",         "token",    "pwd"};

bool isSecretName(std::string_view name) {
    for (std::string_view end : kSecretEndings)
        if (name.size() >= end.size() && startsAt(name, name.size() - end.size(), end)) return true;
    return false;
}

// The longest JSON member name looked at: a longer one is no secret's.
constexpr std::size_t kLongestName = 64;

// Where a JSON string value that starts at `start` ends: at its closing quote, or,
// for a document escaped inside another's string (`escaped`), at the \" that closes
// it. An unterminated value runs to the end of the text.
std::size_t valueEnd(std::string_view t, std::size_t start, bool escaped) {
    std::size_t k = start;
    if (!escaped) {
        for (; k < t.size() && t[k] != '"'; ++k)
            if (t[k] == '\\') ++k;
        return std::min(k, t.size());
    }
    for (; k + 1 < t.size(); ++k) {
        if (t[k] != '\\') continue;
        if (t[k + 1] == '"') return k;
        // \\\" is a quote inside the value; any other pair is one escape of the outer string.
        k += t.compare(k + 1, 3, "\\\\\"") == 0 ? 3 : 1;
    }
    return t.size();
}

// A JSON member holding a secret, at the quote that opens its name, in a document or
// in one escaped inside another's string (\"token\":\"…\"): where its value's text
// starts and ends. Only a string value is masked, so the document stays a document.
std::optional<std::pair<std::size_t, std::size_t>> jsonValue(std::string_view t, std::size_t i) {
    const bool escaped = i > 0 && t[i - 1] == '\\';
    std::size_t nameEnd = i + 1;
    while (nameEnd < t.size() && nameEnd - i <= kLongestName + 1 && t[nameEnd] != '"') ++nameEnd;
    if (nameEnd >= t.size() || t[nameEnd] != '"') return std::nullopt;
    std::string_view name = t.substr(i + 1, nameEnd - i - 1);
    if (escaped) {
        if (name.empty() || name.back() != '\\') return std::nullopt;
        name.remove_suffix(1);
    }
    if (!isSecretName(name)) return std::nullopt;
    std::size_t k = skipBlanks(t, nameEnd + 1);
    if (k >= t.size() || t[k] != ':') return std::nullopt;
    k = skipBlanks(t, k + 1);
    if (escaped && (k >= t.size() || t[k++] != '\\')) return std::nullopt;
    if (k >= t.size() || t[k] != '"') return std::nullopt;
    return std::pair{k + 1, valueEnd(t, k + 1, escaped)};
}

// Where an unquoted value starting at `k` ends: at a space, a separator of form text
// or headers, a quote or an escape (the value may stand inside a JSON string).
std::size_t wordEnd(std::string_view t, std::size_t k) {
    while (k < t.size() && !isBlank(t[k]) &&
           std::string_view("&;,'\"}\\").find(t[k]) == std::string_view::npos)
        ++k;
    return k;
}

// A key=value or key: value pair holding a secret (form text, connection strings,
// settings, headers), at the key: where its value starts and ends. An
// authorization's scheme ("Bearer", "Basic") stays; its credentials are masked.
std::optional<std::pair<std::size_t, std::size_t>> keyValue(std::string_view t, std::size_t i) {
    for (std::string_view key : kSecretEndings) {
        if (!startsAt(t, i, key)) continue;
        std::size_t k = skipBlanks(t, i + key.size());
        if (k >= t.size() || (t[k] != '=' && t[k] != ':')) continue;
        k = skipBlanks(t, k + 1);
        if (k < t.size() && t[k] == '\'') {
            const std::size_t close = t.find('\'', k + 1);
            if (close != std::string_view::npos) return std::pair{k, close + 1};
            continue;
        }
        if (key == "authorization") {
            std::size_t scheme = k;
            while (scheme < t.size() && std::isalpha(static_cast<unsigned char>(t[scheme])))
                ++scheme;
            const std::size_t credentials = skipBlanks(t, scheme);
            if (scheme > k && credentials > scheme && wordEnd(t, credentials) > credentials)
                k = credentials;
        }
        const std::size_t end = wordEnd(t, k);
        if (end == k) continue;
        return std::pair{k, end};
    }
    return std::nullopt;
}

}  // namespace

std::string withoutSecrets(const std::string& text) {
    // key=value and key: value forms (connection strings, settings, form text, headers),
    // JSON members at any depth, bearer tokens, and a password inside a URL. One pass
    // over the text, whatever its length: replies of outside services pass through here.
    const std::string_view t = text;
    std::string clean;
    clean.reserve(t.size());
    std::size_t i = 0;
    auto mask = [&](std::size_t start, std::size_t end) {
        clean.append(t.substr(i, start - i));
        clean += "****";
        i = end;
    };
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"') {
            if (const auto v = jsonValue(t, i)) {
                mask(v->first, v->second);
                continue;
            }
        } else if (c == ':' && t.compare(i, 3, "://") == 0) {
            // user:password@ right after the scheme; a user name or password is short.
            std::size_t k = i + 3;
            const std::size_t limit = std::min(t.size(), i + 3 + 512);
            while (k < limit && !isBlank(t[k]) && t[k] != ':' && t[k] != '/' && t[k] != '@') ++k;
            if (k < limit && t[k] == ':' && k > i + 3) {
                std::size_t atSign = k + 1;
                while (atSign < limit && !isBlank(t[atSign]) && t[atSign] != '@') ++atSign;
                if (atSign < limit && t[atSign] == '@' && atSign > k + 1) {
                    mask(k + 1, atSign);
                    continue;
                }
            }
        } else if (lower(c) == 'b' && startsAt(t, i, "bearer") && i + 6 < t.size() &&
                   isBlank(t[i + 6])) {
            const std::size_t k = skipBlanks(t, i + 6);
            const std::size_t end = wordEnd(t, k);
            if (end > k) {
                mask(k, end);
                continue;
            }
        } else if (const auto v = keyValue(t, i)) {
            mask(v->first, v->second);
            continue;
        }
        clean += c;
        ++i;
    }
    return clean;
}

void logEvent(EventLevel level, const EventContext& context, const std::string& message) {
    try {
        LogState& r = logState();
        const std::filesystem::path folder = logFolder();
        const std::lock_guard<std::mutex> guard(r.lock);
        auto logger = loggerFor(r, folder);
        // A line is read by a person: a huge message (an outside service's reply) is cut,
        // after its secrets are masked, so that no part of one survives the cut.
        std::string line = "estacao=" + orDash(r.station) + " lote=" + orDash(context.lot) +
                           " seq=" + orDash(context.sequence) + " | " +
                           truncated(withoutSecrets(message), kLineBytes);
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        switch (level) {
            case EventLevel::Info:
                logger->info(line);
                break;
            case EventLevel::Warning:
                logger->warn(line);
                break;
            case EventLevel::Error:
                logger->error(line);
                break;
        }
    } catch (...) {
        // The station goes on without its log line.
    }
}

}  // namespace sys
