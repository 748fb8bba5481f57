#pragma once
// The plant's stations as the database tool sets them up: one row of the
// peripheral settings per company and workstation name, which the screen looks
// itself up by at start-up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace suitedb {

// A station as IT sees it; the row holds many more columns, which the screen does
// not use and which get the values a working station has.
struct Estacao {
    std::int64_t empresa = 0;
    std::string nome;
    std::string leitor;  // "keyboard", "serial" or the stored code when it is neither
    std::string portaLeitor;
    std::int64_t baudLeitor = 0;
    std::string inicioLeitor, fimLeitor;
    bool rfid = false;
    std::string portaRfid;
    std::int64_t baudRfid = 0;
    std::string inicioRfid, fimRfid;
    std::string resolucao;  // "203 dpi", "300 dpi", "600 dpi" or the stored code
};

// Changes asked on the command line, by option name without "--" ("reader",
// "reader-port", …), in their order (a later one wins): each checked by
// `confereOpcao` before anything is written.
using AlteracoesEstacao = std::vector<std::pair<std::string, std::string>>;

// The options a station takes, with what each accepts, for the tool's usage text.
const std::vector<std::pair<std::string, std::string>>& opcoesEstacao();

// Checks one option; throws std::invalid_argument with a message that names the
// option, the value and what it takes.
void confereOpcao(const std::string& opcao, const std::string& valor);

// The name as the screen will look it up (upper-case, at most 15 characters);
// throws std::invalid_argument for a name that cannot be one.
std::string nomeDeEstacao(const std::string& nome);

// The name this workstation looks itself up by.
std::string nomeDestaEstacao();

// The company to use when none is given: the only one in the database. Throws
// std::invalid_argument when there are several or none.
std::int64_t empresaUnica(db::Connection& connection);

std::vector<Estacao> listaEstacoes(db::Connection& connection);

// Adds a station (a keyboard-reader station at 203 dpi unless told otherwise).
// Throws std::invalid_argument when the name is taken or the company is unknown.
void adicionaEstacao(db::Connection& connection, std::int64_t empresa, const std::string& nome,
                     const AlteracoesEstacao& alteracoes);

// Changes a station; throws std::invalid_argument when there is none of that name.
void alteraEstacao(db::Connection& connection, std::int64_t empresa, const std::string& nome,
                   const AlteracoesEstacao& alteracoes);

// Removes a station's row; throws std::invalid_argument when there is none of that name.
void removeEstacao(db::Connection& connection, std::int64_t empresa, const std::string& nome);

// The label ports asked ("label-port" NAME=DEVICE, "leather-port" DEVICE), as settings of this
// workstation: written into its settings file, and only when `nome` is this
// workstation (another one's file is out of reach). Returns the settings written.
std::vector<std::string> gravaPortasEtiqueta(const std::string& nome,
                                             const AlteracoesEstacao& alteracoes);
// Throws std::invalid_argument, saying where to run the command, when label ports
// are asked for another workstation.
void conferePortasEtiqueta(const std::string& nome, const AlteracoesEstacao& alteracoes);

// One line per station, for the tool's list.
std::string descreve(const Estacao& estacao);

}  // namespace suitedb
