#pragma once
// Oracle built-ins that the suite's statements use and that standard SQL lacks,
// computed the same way for the SQLite engine (PostgreSQL gets matching functions
// in its schema script, checked against these by the tests).

#include <optional>
#include <string>
#include <string_view>

#include "value.h"

namespace db::oracle {

// LPAD/RPAD: pad or cut `text` to `length` characters (UTF-8 aware). Oracle has no
// empty text, so an empty result is null (nothing).
std::optional<std::string> pad(std::string_view text, long long length, std::string_view fill,
                               bool left);

// TO_CHAR of a number with a number format model (9 0 D G . , S MI FM and literal
// text in quotes). `nlsNumericCharacters` is the two characters for D and G, as in
// 'NLS_NUMERIC_CHARACTERS='',.''' (the whole text of the third argument is accepted).
// An unknown element raises ValueError with Oracle's wording.
std::string toCharNumber(double value, std::string_view format,
                         std::string_view nlsParameters = {});
// TO_CHAR of a number without a model: plain decimal, no leading zero before the point.
std::string toCharNumber(double value);
// TO_CHAR of a date with a date format model (YYYY YY RR MM DD HH24 HH12 HH MI SS AM PM,
// FM, punctuation and quoted text).
std::string toCharDate(const DateTime& value, std::string_view format);

// MONTHS_BETWEEN(a, b): whole months when the days of month are equal or both are the
// last day of their month; otherwise the remainder counts in 31-day months, time included.
double monthsBetween(const DateTime& a, const DateTime& b);

// TRUNC(number, places) toward zero.
double truncNumber(double value, int places);

}  // namespace db::oracle
