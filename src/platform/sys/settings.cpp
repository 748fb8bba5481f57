#include "settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sys {

namespace {

std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<std::string> settingFromText(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t.front() == '#') continue;
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (lower(trim(t.substr(0, eq))) == lower(name)) return trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

std::optional<std::string> setting(const std::string& name) {
    std::string variable = "CONTROLPOINT_";
    for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* v = std::getenv(variable.c_str())) return std::string(v);
    const char* file = std::getenv("CONTROLPOINT_SETTINGS");
    std::ifstream in(file ? file : "/etc/controlpoint/controlpoint.conf");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return settingFromText(text.str(), name);
}

}  // namespace sys
