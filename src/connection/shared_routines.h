#pragma once
// Small routines the module's screens share: the workstation's name, one-value
// look-ups, the suite's configuration and company, sequences, the server's clock,
// the scratch key table for IN clauses, a digit test and the tool-bar arrangement.
// Each database routine runs one statement on the given connection.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace connection {

// Name of this workstation in the station tables: the remote client's name (its first
// 15 characters) when the session comes from one, else the computer's name.
std::string NomeEstacao();
// The same rule with the client name read whole, for the graphic-file log.
std::string NomeEstacaoTrabalho();

// The first column of the first row of "SELECT column FROM table WHERE keyColumn = :1"
// (plus "AND (condition)" when a condition is given), as text; null without a row.
// Table and column names must be plain names; the condition is the caller's own SQL.
db::Value BuscarValor(db::Connection& c, const std::string& tabela, const std::string& coluna,
                      const std::string& colunaChave, const db::Value& valorChave,
                      const std::string& condicao);

// A column of the suite's one-row configuration table; null when the table is empty.
db::Value LerConfiguracao(db::Connection& c, const std::string& coluna);

// The company the connection works for, as an integer value (null when none is set).
db::Value EmpresaAtual(db::Connection& c);

// The next value of a sequence ("VELTA_PEC.SQ_REGISTRO_ABATE"). Any failure is
// reported as "Sequence <name> não existe!".
double ProximoValorSequence(db::Connection& c, const std::string& nome);

// The database server's current date and time.
db::DateTime DataHoraServidor(db::Connection& c);

// Removes this session's scratch rows of a key.
void LimparClausulaIn(db::Connection& c, std::int64_t chave);
// Adds one scratch row: numbers in NUMERO, dates in DATA, texts in CARACTER; a null
// raises "Tipo de dado inválido!" and inserts nothing.
void InserirClausulaIn(db::Connection& c, std::int64_t chave, const db::Value& valor);
// Puts a whole list of numbers under the key in one statement, bound as one array
// (PostgreSQL) or one JSON array (SQLite): the same rows as one insert per number.
void InserirClausulaIn(db::Connection& c, std::int64_t chave, const std::vector<double>& numeros);

// True when a character of the text is not a digit 0 to 9 (false for an empty text).
bool ContemNaoDigito(std::string_view texto);

// A control of a tool bar as OrganizarBotoesBarra sees it.
struct BotaoBarra {
    int tag = 0;
    bool visible = true;
    int left = 0;
    int width = 0;
};
// Lays the controls out from the left by their tags 0, 1, 2 ...: for each tag the first
// control carrying it takes the next place when visible; hidden ones take none and
// controls whose tag is not among 0 .. count-1 stay where they are.
void OrganizarBotoesBarra(std::vector<BotaoBarra>& barra);

}  // namespace connection
