#pragma once
// Upper and lower case of Latin text, the same on both engines and in the module:
// velta.cp_maiusculas and velta.cp_minusculas are C++ functions registered by the
// SQLite engine and SQL functions created on PostgreSQL from the same table of
// letters, so neither engine's own upper() (ASCII only on SQLite, the database's
// character type on PostgreSQL) decides what a search finds.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db::textcase {

// The letters with a one-to-one case pair in ASCII, Latin-1, Latin Extended-A and -B
// and Latin Extended Additional ("ç" and "Ç", "ő" and "Ő", "ș" and "Ș", "ệ" and "Ệ").
// Other characters (ß, µ, the Turkish dotted and dotless i, digits, punctuation) and
// bytes that are not UTF-8 are kept as they are, so the text keeps its length.
std::string upper(std::string_view utf8);
std::string lower(std::string_view utf8);

// Every (upper, lower) pair the two functions turn into each other.
std::vector<std::pair<char32_t, char32_t>> pairs();

// A PostgreSQL function of the module: its name, and the body of its CREATE statement.
struct PostgresFunction {
    std::string name;    // "cp_maiusculas", in schema velta
    std::string body;    // what pg_proc.prosrc holds once it is created
    std::string create;  // CREATE OR REPLACE FUNCTION velta.<name>(text) ...
};

// velta.cp_maiusculas and velta.cp_minusculas for a database of that encoding (as
// server_encoding names it): a UTF-8 database folds every pair, a Latin-1 one (LATIN1,
// LATIN9, WIN1252) the pairs it can hold, any other only ASCII. Immutable, and
// independent of the database's locale.
std::vector<PostgresFunction> postgresFunctions(std::string_view serverEncoding);

}  // namespace db::textcase
