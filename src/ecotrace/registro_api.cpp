#include "ecotrace/registro_api.h"

#include <cctype>
#include <stdexcept>

#include "platform/sys/text.h"

namespace ecotrace {

namespace {

using sys::trimmed;
using sys::upper;

constexpr const char* Q_Empresa =
    "SELECT CGC FROM VELTA_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA";

// With an id of 7 the first branch is switched off by 7 = 0 and only the second can match. Just
// the column is folded here, so NOME has to arrive in upper case.
constexpr const char* Q_Integracao = R"(
SELECT A.USUARIO, A.SENHA, A.URL
  FROM VELTA_MAT.INTEGRACAO_API A
 WHERE UPPER(A.NOME) = :NOME
   AND :ID_INTEGRACAO_API = 0
UNION
SELECT A.USUARIO, A.SENHA, A.URL
  FROM VELTA_MAT.INTEGRACAO_API A
 WHERE A.ID_INTEGRACAO_API = :ID_INTEGRACAO_API)";

std::string texto(const db::Query& q, const char* coluna) {
    if (q.eof() || q.value(coluna).isNull()) return "";
    return q.value(coluna).toText();
}

}  // namespace

TFMXAutenticacao::TFMXAutenticacao(db::Connection& conexao, int codigoEmpresa,
                                   const std::string& nomeAPI, int idAPI)
    : SQLCONNECTION(&conexao) {
    {
        db::Query q(conexao, Q_Empresa);
        q.param("CODIGO_EMPRESA").setInteger(codigoEmpresa);
        q.open();
        for (char c : texto(q, "CGC"))
            if (c != '/' && c != '-' && c != '.') CNPJ += c;
    }
    {
        db::Query q(conexao, Q_Integracao);
        q.param("NOME").setText(nomeAPI);
        q.param("ID_INTEGRACAO_API").setInteger(idAPI);
        q.open();
        EMAIL = texto(q, "USUARIO");
        SENHA = texto(q, "SENHA");
        BASEURL = texto(q, "URL");
    }
    if (trimmed(BASEURL).empty())
        throw std::runtime_error("Atenção! URL não informada na API ECOTRACE");
    // scheme://host[:port][/path]: the host and port are the address's authority only,
    // whatever path follows.
    const std::string url = trimmed(BASEURL);
    const auto barras = url.find("//");
    const std::string resto = barras == std::string::npos ? url : url.substr(barras + 2);
    std::string autoridade = resto.substr(0, resto.find_first_of("/?#"));
    // A user or password before the host is no part of it (the hand-off refuses such
    // an address): the host and port never hold one.
    if (const auto arroba = autoridade.rfind('@'); arroba != std::string::npos)
        autoridade.erase(0, arroba + 1);
    const auto fimHost = autoridade.rfind(']');  // an IPv6 host is enclosed in brackets
    const auto doisPontos = autoridade.find(':', fimHost == std::string::npos ? 0 : fimHost);
    HOST = autoridade.substr(0, doisPontos);
    if (doisPontos != std::string::npos) PORTA = autoridade.substr(doisPontos + 1);
}

TFMXRecursosAPI::TFMXRecursosAPI(db::Connection& conexao, const std::string& nomeAPI, int idAPI)
    : SQLConnection(&conexao), NOMEAPI(nomeAPI) {
    // Name and id go into the SQL as literals, which leaves NOME_RECURSO as the one parameter that
    // changes between lookups.
    const std::string nome = sys::sqlLiteral(upper(nomeAPI));
    const std::string id = std::to_string(idAPI);
    const std::string ramo =
        "SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API, R.NOME_RECURSO, R.STORED_PROCEDURE\n"
        "  FROM VELTA_MAT.INTEGRACAO_RECURSO R\n"
        "  JOIN VELTA_MAT.INTEGRACAO_API A ON R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API\n";
    consulta_ = std::make_unique<db::Query>(
        conexao, ramo + " WHERE UPPER(A.NOME) = " + nome +
                     "\n   AND R.NOME_RECURSO = :NOME_RECURSO\n   AND " + id + " = 0\nUNION\n" +
                     ramo + " WHERE A.ID_INTEGRACAO_API = " + id +
                     "\n   AND R.NOME_RECURSO = :NOME_RECURSO");
}

std::string TFMXRecursosAPI::Busca(const std::string& recurso) {
    consulta_->close();
    consulta_->param("NOME_RECURSO").setText(recurso);
    std::string endereco;
    try {
        consulta_->open();
        // Set before the address is checked: a row with a blank address raises below and still
        // leaves its id here, while a failed open keeps the id of the previous lookup.
        ULTIMOIDINTEGRACAO =
            consulta_->eof() ? 0
                             : static_cast<int>(consulta_->value("ID_INTEGRACAO_RECURSO").toInt());
        endereco = trimmed(texto(*consulta_, "STORED_PROCEDURE"));
    } catch (...) {
        consulta_->close();
        throw;
    }
    consulta_->close();
    if (endereco.empty())
        throw std::runtime_error(recurso + " , Recurso não encontrado/não cadastrado");
    return endereco;
}

}  // namespace ecotrace
