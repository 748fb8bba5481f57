/*
 * Sorts each line of the text into a known field, an unknown name or a malformed line, then copies
 * the known fields into connection parameters. Parsing reports no error itself: the caller must
 * look at the lists and for empty fields.
 */
#include "credentials.h"

#include <cctype>
#include <set>

namespace connection {

namespace {

// Trims blanks but not tabs, so " user name " gives "USER NAME"; a name of blanks alone becomes
// empty and ends among the unknown names.
std::string normalizedName(std::string_view name) {
    std::string out;
    for (char c : name) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t a = out.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return out.substr(a, out.find_last_not_of(' ') - a + 1);
}

}  // namespace

Credentials parseCredentials(std::string_view text) {
    Credentials c;
    // Holds unknown names too, so a repeated one is listed once. An empty first value still
    // counts, and a later line cannot fill it.
    std::set<std::string> seen;
    std::size_t start = 0;
    std::size_t number = 0;
    while (start <= text.size()) {
        ++number;
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // CR LF counts as one break, which keeps the line numbers right: in "A=1\r\nB=2" end is 3
        // and the next line starts at 5.
        start =
            end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            c.malformedLines.emplace_back(line);
            c.malformedLineNumbers.push_back(number);
            continue;
        }
        const std::string name = normalizedName(line.substr(0, eq));
        const std::string value(line.substr(eq + 1));
        // A name given twice keeps its first line, as the suite's lookup of names does.
        if (!seen.insert(name).second) continue;
        if (name == "SERVER NAME")
            c.serverName = value;
        else if (name == "USER NAME")
            c.userName = value;
        else if (name == "PASSWORD")
            c.password = value;
        else if (name == kDefaultCompany)
            c.defaultCompany = value;
        else
            c.unknownNames.push_back(name);
    }
    return c;
}

// Absent credentials clear what params held: an empty user name overwrites an earlier one.
void applyCredentials(const Credentials& credentials, db::ConnectionParams& params) {
    params.server = credentials.serverName;
    params.user = credentials.userName;
    params.password = credentials.password;
    if (credentials.defaultCompany.empty())
        params.custom.erase(kDefaultCompany);
    else
        params.custom[kDefaultCompany] = credentials.defaultCompany;
}

}  // namespace connection
