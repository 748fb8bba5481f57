#pragma once
// The suite passes texts in the system's 8-bit ANSI code page; inside, everything is UTF-8.

#include <string>
#include <string_view>

namespace sys {

// The code page of the 8-bit texts: the "ansi_codepage" setting, WINDOWS-1252 when unset.
std::string ansiCodePage();

// Why the code page cannot be used (the system knows no such code page), naming the
// setting, its value and where it was set; empty when it converts.
std::string ansiCodePageProblem();

// The conversions below throw std::runtime_error with that text when the code page is
// unknown.

// Converts an 8-bit text of the code page into UTF-8. Bytes the code page does not
// define become U+FFFD, so nothing is silently dropped.
std::string ansiToUtf8(std::string_view text);
// Converts UTF-8 into the code page; characters it cannot hold become '?'.
std::string utf8ToAnsi(std::string_view text);
// Bytes from outside (a service's reply) as text that both engines store alike: UTF-8
// as it is, anything else decoded from the code page; NUL bytes, at which one engine
// cuts a text and which the other refuses, are dropped.
std::string validText(std::string_view bytes);
// True when the bytes form valid UTF-8.
bool isValidUtf8(std::string_view text);
// One character (a key typed) as UTF-8; empty for what is not a Unicode character.
std::string codePointToUtf8(char32_t c);

}  // namespace sys
