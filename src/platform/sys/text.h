#pragma once
// Small text routines shared across the module.

#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

// The text without every character up to the blank (controls included) at both ends.
std::string trimmed(const std::string& text);
// ASCII letters upper- or lower-cased; other bytes unchanged.
std::string upper(std::string text);
std::string lower(std::string text);
// A name as an SQL quoted identifier (embedded double quotes doubled), so that it can
// only ever name a column.
std::string sqlIdentifier(const std::string& name);
// A text as an SQL string literal (embedded single quotes doubled).
std::string sqlLiteral(const std::string& text);
// Characters of a UTF-8 text (what a column's length counts).
std::size_t charCount(std::string_view text);
// The first `n` characters of a UTF-8 text, never cutting a character in two.
std::string firstChars(std::string_view text, std::size_t n);
// At most `limit` bytes of the text, cut on a character boundary; a cut text ends
// with " … [N bytes cortados]", so a reader knows that more came and how much.
std::string truncated(std::string_view text, std::size_t limit);

}  // namespace sys
