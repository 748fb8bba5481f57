#pragma once
// The attributes' reads that the reading sends ahead with its own (Connection::prefetch).

#include <map>
#include <string>

#include "platform/db/query.h"

namespace controlpoint {

// The species an age class allows: those whose gender is linked to the class, and those
// whose gender is linked to no class at all. The choice of a species checks against it.
db::Query ConsultaEspeciesDaIdade(db::Connection& c, const db::Value& idIdade);

// Where the reading keeps that answer among the lot's look-ups, for the choice of a
// species that follows it (once); each reading drops what an earlier one left there.
inline constexpr const char* kEspeciesDaIdade =
    "\x1d"
    "ESPECIES_DA_IDADE:";
std::string ChaveEspeciesDaIdade(const db::Value& idIdade);
void EsqueceEspeciesDaIdade(std::map<std::string, db::ResultSet>& consultas);

}  // namespace controlpoint
