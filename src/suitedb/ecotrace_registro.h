#pragma once
// The EcoTrace registration of a plant as the database tool sets it up: the service's
// address and login (a row of the integration registry named ECOTRACE) and the
// address of each of its operations, so that nobody writes the rows by hand.

#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection.h"

namespace suitedb {

struct RegistroEcoTrace {
    bool existe = false;
    std::string url, usuario;
    bool temSenha = false;
    // Operation name and its address (a path under the URL or a whole URL).
    std::vector<std::pair<std::string, std::string>> recursos;
};

RegistroEcoTrace leEcoTrace(db::Connection& connection);

// Changes asked on the command line ("url", "user", "password", "resource"), in order.
using AlteracoesEcoTrace = std::vector<std::pair<std::string, std::string>>;

// The options `ecotrace set` takes, with what each accepts, for the usage text.
const std::vector<std::pair<std::string, std::string>>& opcoesEcoTrace();

// Checks one option; throws std::invalid_argument naming the option and what it takes
// (never the password's value).
void confereOpcaoEcoTrace(const std::string& opcao, const std::string& valor);

// Writes the changes in one transaction. A plant without the registration needs the
// URL, the user and the password at once; its correlation operation defaults to
// "/api/correlacionamento" unless a --resource gives it. Throws std::invalid_argument
// when something is missing.
void gravaEcoTrace(db::Connection& connection, const AlteracoesEcoTrace& alteracoes);

// The registration in a few lines, the password never shown.
std::string descreve(const RegistroEcoTrace& registro);

}  // namespace suitedb
