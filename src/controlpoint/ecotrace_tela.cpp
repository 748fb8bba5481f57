// The hand-off of a registration to EcoTrace: the correlation of the animal with its
// lot, sent inside the registration's transaction.

#include <cstdio>

#include "controlpoint/control_point.h"
#include "ecotrace/ecotrace_client.h"
#include "platform/db/query.h"

namespace controlpoint {

namespace {

constexpr const char* Q_Correlacionamento = R"(
SELECT X.data_abate,
       X.st_forn_cpf_cnpj,
       X.st_forn_ie,
       X.forn_nfs,
       X.nr_lote_abate,
       X.nr_sequencial,
       X.nr_sequencial_final,
       X.id_escala_abate,
       X.id_registro_abate
  FROM (SELECT r.data_abate,
               COALESCE(p.cnpj_propriedade, e.cpf_cnpj) st_forn_cpf_cnpj,
               COALESCE(p.inscricao_produtor, e.rg_inscricao) st_forn_ie,
               velta_pec.pkg_nota_fiscal_produtor_concatena_nota_produtor(o.id_ordem_compra_gado) forn_nfs,
               CAST(o.id_ordem_compra_gado AS VARCHAR(20)) || '-' || CAST(l.sequencia AS VARCHAR(20)) nr_lote_abate,
               r.sequencia_abate nr_sequencial,
               MIN(r.sequencia_abate) OVER () + l.quantidade - 1 nr_sequencial_final,
               l.sequencia id_escala_abate,
               r.id_registro_abate
          FROM velta_pec.registro_abate r
          JOIN velta_pec.especie_gado eg ON eg.id_especie_gado = r.id_especie
          JOIN (SELECT la.id_lote_abate, la.sequencia, la.id_ordem_compra_gado, SUM(lc.quantidade) quantidade
                  FROM velta_pec.lote_abate la
                  JOIN velta_pec.lote_abate_curral lc ON lc.id_lote_abate = la.id_lote_abate
                 WHERE la.id_lote_abate = :id_lote_abate_1
                 GROUP BY la.id_lote_abate, la.sequencia, la.id_ordem_compra_gado) l
            ON l.id_lote_abate = r.id_lote_abate
          JOIN velta_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado
          JOIN velta_pec.propriedade_rural p ON p.id_propriedade_rural = o.id_propriedade_rural
          JOIN velta_ven.entidade e ON e.id_entidade = o.id_entidade_proprietario
         WHERE r.id_lote_abate = :id_lote_abate_2) X
 WHERE X.id_registro_abate = :id_registro_abate)";

}  // namespace

void TF_PontoControleRastreabilidade1::EnviaCorrelacionamentoEcoTrace() {
    db::Connection& c = servicos_.db;
    const int empresa = static_cast<int>(numeroOuZero(Parametros.defaultCompany));
    const ecotrace::TFMXAutenticacao autenticacao(c, empresa, "ECOTRACE", 0);
    int porta = 0;
    if (!autenticacao.PORTA.empty()) {
        // A port that is not a whole number stops the hand-off before anything is sent.
        std::size_t fim = 0;
        porta = std::stoi(autenticacao.PORTA, &fim);
        if (fim != autenticacao.PORTA.size())
            throw std::invalid_argument("'" + autenticacao.PORTA + "' is not a valid integer value");
    }
    ecotrace::TFMXEcoTrace cliente(autenticacao.HOST, porta);
    cliente.CodigoEmpresaAutenticacao = empresa;
    cliente.setSQLConexao(c);

    db::Query correlacionamento(c, Q_Correlacionamento);
    correlacionamento.param("id_lote_abate_1").setFloat(numeroOuZero(RegistroAbate.idLoteAbate));
    correlacionamento.param("id_lote_abate_2").setFloat(numeroOuZero(RegistroAbate.idLoteAbate));
    correlacionamento.param("id_registro_abate").setFloat(numeroOuZero(RegistroAbate.idRegistroAbate));
    correlacionamento.open();
    const std::string lote = correlacionamento.eof() ? "" : correlacionamento.value("nr_lote_abate").toText();
    const long long sequencial = correlacionamento.eof() ? 0 : correlacionamento.value("nr_sequencial").toInt();
    cliente.Identificador = "Lote " + lote + " - Sequêncial " + std::to_string(sequencial);
    try {
        cliente.EnviaCorrelacionamentoAbateEcotraceMETODO(correlacionamento);
    } catch (...) {
        // The registration is rolled back with these rows: they are written again after.
        auto linhas = std::move(cliente.linhasNaTransacao);
        regravaLogEcoTrace_ = [&c, linhas] {
            for (const auto& linha : linhas) ecotrace::InsereLog(c, linha);
        };
        throw;
    }
}

}  // namespace controlpoint
