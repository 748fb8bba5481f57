/*
 * Rewrites SQL text for the target engine and cuts scripts into statements, without a full parser.
 * Both jobs walk the text left to right and first ask whether an opaque stretch (literal, quoted
 * name, comment, dollar-quoted body) starts at the current position. Such a stretch is passed over
 * whole, so a colon, semicolon or keyword inside it has no effect.
 */
#include "sql_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace db {

namespace {

// The cast matters: passing a negative char to the cctype functions is undefined behaviour.
bool identStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Length of the literal, quoted name, comment or dollar-quoted body starting at i,
// or 0 when none starts there. Unterminated ones run to the end of the text, so
// the engine reports them with its own message.
std::size_t opaqueLength(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                // A doubled quote is an escaped one and does not close the literal: 'it''s' is a
                // single stretch of length 7.
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        return s.size() - i;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        const std::size_t end = s.find('\n', i);
        // The newline is left out of the length, so the caller handles it as ordinary text.
        return (end == std::string_view::npos ? s.size() : end) - i;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        const std::size_t end = s.find("*/", i + 2);
        return (end == std::string_view::npos ? s.size() : end + 2) - i;
    }
    // A dollar sign after an identifier character belongs to that identifier. Otherwise $$ or
    // $tag$ opens a body that runs to the next identical tag; $1 with no second dollar sign is
    // plain text.
    if (c == '$' && (i == 0 || !identChar(s[i - 1]))) {
        std::size_t j = i + 1;
        while (j < s.size() && (identChar(s[j]) && s[j] != '$')) ++j;
        if (j < s.size() && s[j] == '$') {
            const std::string_view tag = s.substr(i, j + 1 - i);
            const std::size_t end = s.find(tag, j + 1);
            return (end == std::string_view::npos ? s.size() : end + tag.size()) - i;
        }
    }
    return 0;
}

}  // namespace

bool isSuiteSchema(std::string_view name) {
    static constexpr std::array<std::string_view, 7> schemas = {
        "VELTA", "VELTA_PEC", "VELTA_VEN", "VELTA_MAT", "VELTA_FIS", "VELTA_PCP", "VELTA_FRO"};
    const std::string u = upper(name);
    return std::find(schemas.begin(), schemas.end(), u) != schemas.end();
}

ParsedSql translateSql(std::string_view s, Engine engine) {
    ParsedSql out;
    out.text.reserve(s.size() + 16);
    std::size_t i = 0;
    while (i < s.size()) {
        if (const std::size_t n = opaqueLength(s, i)) {
            out.text.append(s.substr(i, n));
            i += n;
            continue;
        }
        const char c = s[i];
        if (c == ':') {
            // Copies the :: cast and the := assignment as pairs, so that their second character
            // cannot start a parameter.
            if (i + 1 < s.size() && (s[i + 1] == ':' || s[i + 1] == '=')) {
                out.text.append(s.substr(i, 2));
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            if (j > i + 1 && (i == 0 || s[i - 1] != ':')) {
                const std::string name = upper(s.substr(i + 1, j - i - 1));
                auto it = std::find(out.names.begin(), out.names.end(), name);
                // Placeholder numbers are 1-based positions in names, and a repeated name reuses
                // its number. For Postgres, "a = :id OR b = :ID" becomes "a = $1 OR b = $1" with
                // the single name ID. The index is taken before push_back, which may invalidate
                // the iterator.
                const std::size_t index = it - out.names.begin() + 1;
                if (it == out.names.end()) out.names.push_back(name);
                out.text += (engine == Engine::Postgres ? '$' : '?');
                out.text += std::to_string(index);
                i = j;
                continue;
            }
            out.text += c;
            ++i;
            continue;
        }
        // A word counts only from its first character, so the e in 1e5 is copied as it stands.
        if (identStart(c) && (i == 0 || !identChar(s[i - 1]))) {
            std::size_t j = i;
            while (j < s.size() && identChar(s[j])) ++j;
            const std::string_view word = s.substr(i, j - i);
            // After a dot the word is a member of something, so a column written t.sysdate keeps
            // its name.
            const bool qualified = i > 0 && s[i - 1] == '.';
            const std::string w = upper(word);
            if (!qualified && w == "SYSDATE") {
                out.text += engine == Engine::Postgres ? "LOCALTIMESTAMP(0)" : "sysdate()";
            } else if (w == "VARCHAR2") {
                out.text += "VARCHAR";
            } else if (engine == Engine::Sqlite && !qualified && w == "CURRENT_TIMESTAMP") {
                // SQLite's own CURRENT_TIMESTAMP is in UTC, hence the local-time call. The
                // parentheses let it stand in a DEFAULT clause too, where SQLite requires them
                // around an expression.
                out.text += "(datetime('now','localtime'))";
            } else if (engine == Engine::Sqlite && !qualified && j < s.size() && s[j] == '.' &&
                       j + 1 < s.size() && identStart(s[j + 1]) && isSuiteSchema(word)) {
                // VELTA_PEC.ORDERS becomes ORDERS. The next word still sees the dot before it in
                // the source, so it counts as qualified and is not stripped in turn.
                ++j;  // drop "schema."
            } else {
                out.text.append(word);
            }
            i = j;
            continue;
        }
        out.text += c;
        ++i;
    }
    return out;
}

std::vector<std::string> splitSqlScript(std::string_view s) {
    std::vector<std::string> statements;
    std::size_t start = 0, i = 0;
    auto flush = [&](std::size_t end) {
        std::string_view part = s.substr(start, end - start);
        // A statement made only of blanks and comments is nothing to run.
        bool meaningful = false;
        for (std::size_t k = 0; k < part.size();) {
            // Only comments are skipped here; a quoted stretch also has a length but counts as
            // content. A lone minus or slash has length 0 and counts too.
            if (const std::size_t n = opaqueLength(part, k);
                n && (part[k] == '-' || part[k] == '/')) {
                k += n;
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(part[k]))) {
                meaningful = true;
                break;
            }
            ++k;
        }
        if (meaningful) statements.emplace_back(part);
    };
    while (i < s.size()) {
        if (const std::size_t n = opaqueLength(s, i)) {
            i += n;
            continue;
        }
        if (s[i] == ';') {
            // The semicolon is not part of the statement. "a; ; -- x" gives just "a", since the
            // other two pieces hold only blanks and a comment.
            flush(i);
            start = i + 1;
        }
        ++i;
    }
    // The last statement needs no closing semicolon.
    flush(s.size());
    return statements;
}

}  // namespace db
