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

}  // namespace sys
