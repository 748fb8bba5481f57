/*
 * Works out the name this workstation goes by. computerName asks the system and clientName reads
 * the ClientName variable; workstationName reads neither itself but chooses between the two values
 * its caller passes in.
 */
#include "workstation.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/sys/text.h"

namespace sys {

namespace {

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Blanks only: a workstation's name keeps any other character it was given.
std::string trimmedBlanks(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

std::string computerName() {
    // Zeroed, with the last byte held back, because gethostname may leave a cut name without a
    // terminator.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return "LOCALHOST";
    std::string name = buffer;
    // Only the host part: the database knows stations by their short names.
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    return upperAscii(firstChars(name, 15));
}

std::optional<std::string> clientName() {
    const char* v = std::getenv("ClientName");
    // Unset and empty stay distinct here, though workstationName treats both as no name.
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string workstationName(const std::optional<std::string>& client, const std::string& computer,
                            bool limitTo15) {
    std::string name = client.value_or("");
    if (limitTo15) name = firstChars(name, 15);
    // The trimmed copy serves only the test; the returned name keeps its blanks. " PC1 " trims to
    // 3 characters, so the computer's name is used.
    const std::string n = trimmedBlanks(name);
    bool useComputer = n == "Console" || charCount(n) < 4;
    if (!limitTo15 && (name.find('?') != std::string::npos || name.find("ÿ") != std::string::npos))
        useComputer = true;
    return useComputer ? upperAscii(computer) : upperAscii(name);
}

}  // namespace sys
