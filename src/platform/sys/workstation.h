#pragma once
// The name under which this workstation is known to the database (the ESTACAO of the
// station tables): the remote-desktop client's name when the session comes from one,
// else the machine's own name.

#include <optional>
#include <string>

namespace sys {

// The machine's name, upper-cased, at most 15 characters.
std::string computerName();

// The environment variable "ClientName", or nothing when it is not set.
std::optional<std::string> clientName();

// The workstation-name rule. `limitTo15` reads the client name into 15 characters (the
// station tables' rule); without it the client name is read whole, and names with
// '?' or 'ÿ' (a client name the system could not represent) fall back to the computer.
// The client name is used when, trimmed, it has at least 4 characters and is not
// "Console"; it is then returned as read, blanks included, upper-cased (a to z only).
std::string workstationName(const std::optional<std::string>& client, const std::string& computer,
                            bool limitTo15);

}  // namespace sys
