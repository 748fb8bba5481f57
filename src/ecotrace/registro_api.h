#pragma once
// The integration registry: the login and base URL of an API (VELTA_MAT.INTEGRACAO_API)
// and the address of each of its operations (VELTA_MAT.INTEGRACAO_RECURSO).

#include <memory>
#include <string>

#include "platform/db/query.h"

namespace ecotrace {

// The credentials of one integration, read at once by the constructor.
class TFMXAutenticacao {
  public:
    // Raises "Atenção! URL não informada na API ECOTRACE" when the registry has no URL.
    TFMXAutenticacao(db::Connection& conexao, int codigoEmpresa, const std::string& nomeAPI,
                     int idAPI);

    std::string EMAIL;
    std::string SENHA;
    std::string CNPJ;
    std::string HOST;
    std::string PORTA;
    std::string BASEURL;
    db::Connection* SQLCONNECTION;
};

// The addresses of an API's operations. Each lookup raises
// "<name> , Recurso não encontrado/não cadastrado" when the resource is missing.
class TFMXRecursosAPI {
  public:
    TFMXRecursosAPI(db::Connection& conexao, const std::string& nomeAPI, int idAPI);

    std::string EnviaCorrelacionamentoAbate() { return Busca("EnviaCorrelacionamentoAbate"); }
    std::string EnviaClassificacaoAbate() { return Busca("EnviaClassificacaoAbate"); }
    std::string SolicitaCodigoBarras() { return Busca("SolicitaCodigoBarras"); }
    std::string EscalaAbate() { return Busca("EscalaAbate"); }
    std::string CancelaPeso() { return Busca("CancelaPeso"); }
    std::string CancelaPesoMorto() { return Busca("CancelaPesoMorto"); }
    std::string AtualizaPesoResgate() { return Busca("AtualizaPesoResgate"); }
    std::string AtualizaPeso() { return Busca("AtualizaPeso"); }
    std::string ConsultaSequencialIA() { return Busca("ConsultaSequencial"); }

    db::Connection* SQLConnection;
    std::string NOMEAPI;
    // The resource id of the last lookup; 0 when it found nothing.
    int ULTIMOIDINTEGRACAO = 0;

  private:
    std::string Busca(const std::string& recurso);
    std::unique_ptr<db::Query> consulta_;
};

}  // namespace ecotrace
