#pragma once
// The credentials text the host hands to the module: one "NAME=value" per line.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace connection {

struct Credentials {
    std::string serverName;
    std::string userName;
    std::string password;
    std::string defaultCompany;
    // Names that are none of the four, in the order met (other programs of the suite
    // may pass more; the module ignores them, a host may warn about them).
    std::vector<std::string> unknownNames;
    // Lines without an equals sign, and the number of each (from 1, blank lines
    // counted). The text may hold a secret (a password typed without its '='): a host
    // tells the number, never the line.
    std::vector<std::string> malformedLines;
    std::vector<std::size_t> malformedLineNumbers;
};

// Splits the text into lines at CR LF, CR or LF; each line is a name, '=' and a value
// (everything after the first '='). Names match without regard to case and to the
// blanks around them; an absent name gives an empty value.
Credentials parseCredentials(std::string_view text);

// Copies the credentials into connection parameters: "SERVER NAME" to the server,
// "USER NAME" and "PASSWORD", and "DEFAULT COMPANY" to the custom parameter of that
// name (an empty value removes it).
void applyCredentials(const Credentials& credentials, db::ConnectionParams& params);

inline constexpr const char* kDefaultCompany = "DEFAULT COMPANY";

}  // namespace connection
