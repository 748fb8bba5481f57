#include "suite_routines.h"

namespace db {

// Texts joined for display go through string_agg over an ordered subquery, which
// both engines keep in order; SQLite gets string_agg from the backend.
// A table of the routines' texts, read as data, not as steps.
// NOLINTNEXTLINE(readability-function-size)
const std::vector<SuiteRoutine>& suiteRoutines() {
    static const std::vector<SuiteRoutine> routines = {
        // The lot's downgraded destination: the next destination down when one of the
        // lot's GTAs is disqualified for a reason the lot's destination counts.
        {"velta_pec.pkg_historico_anomalia_dia_retorna_proxima_procedencia",
         {"numeric", "numeric", "numeric"},
         "numeric",
         R"(SELECT d.id_destino_abate_rebaixa
  FROM velta_pec.lote_abate l
  JOIN velta_pec.destino_abate d ON d.id_destino_abate = l.id_destino_abate
 WHERE l.id_lote_abate = :P3
   AND d.id_destino_abate_rebaixa IS NOT NULL
   AND EXISTS (SELECT 1
                 FROM velta_pec.gta g
                 JOIN velta_pec.historico_anomalia_gta h ON h.id_gta = g.id_gta
                 JOIN velta_pec.destino_abate_motivo dm
                   ON dm.id_destino_abate = d.id_destino_abate
                  AND dm.motivo_desclassificacao = h.motivo_desclassificacao
                  AND dm.desclassifica = 1
                WHERE g.desclassificado = 1
                  AND (COALESCE(:P2, 0) = 0 OR g.id_gta = :P2)
                  AND (COALESCE(:P1, 0) = 0
                       OR g.id_gta = (SELECT x.id_gta FROM velta_pec.dia x WHERE x.id_dia = :P1))
                  AND (g.id_lote_abate = l.id_lote_abate
                       OR EXISTS (SELECT 1
                                    FROM velta_pec.item_recebimento_gado it
                                    JOIN velta_pec.lote_abate_curral c
                                      ON c.id_item_recebimento_gado = it.id_item_recebimento_gado
                                   WHERE it.id_recebimento_gado = g.id_recebimento_gado
                                     AND c.id_lote_abate = l.id_lote_abate))))"},

        // The lot's pens, "C05, C06".
        {"velta_pec.pkg_lote_abate_currais",
         {"numeric"},
         "text",
         R"(SELECT string_agg(curral, ', ')
  FROM (SELECT DISTINCT c.curral
          FROM velta_pec.lote_abate_curral c
         WHERE c.id_lote_abate = :P1
           AND c.curral IS NOT NULL
         ORDER BY c.curral) s)"},

        // Producers of the order's loads, else the order's owner.
        {"velta_pec.pkg_lote_abate_nome_pecuarista",
         {"numeric"},
         "text",
         R"(SELECT COALESCE(
         (SELECT string_agg(nome, ', ')
            FROM (SELECT DISTINCT e.nome
                    FROM velta_pec.recebimento_gado r
                    JOIN velta_ven.entidade e ON e.id_entidade = r.id_entidade_produtor
                   WHERE r.id_ordem_compra_gado = :P1
                   ORDER BY e.nome) s),
         (SELECT e.nome
            FROM velta_pec.ordem_compra_gado o
            JOIN velta_ven.entidade e ON e.id_entidade = o.id_entidade_proprietario
           WHERE o.id_ordem_compra_gado = :P1)) FROM dual)"},

        // Producers of the loads whose heads stand in the lot's pens.
        {"velta_pec.pkg_lote_abate_nome_pecuarista_lote",
         {"numeric"},
         "text",
         R"(SELECT string_agg(nome, ', ')
  FROM (SELECT DISTINCT e.nome
          FROM velta_pec.lote_abate_curral c
          JOIN velta_pec.item_recebimento_gado it ON it.id_item_recebimento_gado = c.id_item_recebimento_gado
          JOIN velta_pec.recebimento_gado r ON r.id_recebimento_gado = it.id_recebimento_gado
          JOIN velta_ven.entidade e ON e.id_entidade = r.id_entidade_produtor
         WHERE c.id_lote_abate = :P1
         ORDER BY e.nome) s)"},

        // The order's farm as "Town/UF".
        {"velta_pec.pkg_lote_abate_propriedade_rural",
         {"numeric"},
         "text",
         R"(SELECT p.cidade || '/' || p.uf
  FROM velta_pec.ordem_compra_gado o
  JOIN velta_pec.propriedade_rural p ON p.id_propriedade_rural = o.id_propriedade_rural
 WHERE o.id_ordem_compra_gado = :P1)"},

        // Farms of the loads whose heads stand in the lot's pens.
        {"velta_pec.pkg_lote_abate_propriedade_rural_lote",
         {"numeric"},
         "text",
         R"(SELECT string_agg(procedencia, ', ')
  FROM (SELECT DISTINCT p.cidade || '/' || p.uf AS procedencia
          FROM velta_pec.lote_abate_curral c
          JOIN velta_pec.item_recebimento_gado it ON it.id_item_recebimento_gado = c.id_item_recebimento_gado
          JOIN velta_pec.recebimento_gado r ON r.id_recebimento_gado = it.id_recebimento_gado
          JOIN velta_pec.propriedade_rural p ON p.id_propriedade_rural = r.id_propriedade_rural
         WHERE c.id_lote_abate = :P1
         ORDER BY 1) s)"},

        // Species received for an order, narrowed to one load and to the lot's pens
        // when those are given.
        {"velta_pec.pkg_especie_gado_especie_gado",
         {"numeric", "numeric", "numeric"},
         "text",
         R"(SELECT string_agg(descricao, ', ')
  FROM (SELECT DISTINCT e.descricao
          FROM velta_pec.recebimento_gado r
          JOIN velta_pec.item_recebimento_gado it ON it.id_recebimento_gado = r.id_recebimento_gado
          JOIN velta_pec.especie_gado e ON e.id_especie_gado = it.id_especie_gado
         WHERE r.id_ordem_compra_gado = :P1
           AND (:P2 IS NULL OR r.id_recebimento_gado = :P2)
           AND (:P3 IS NULL
                OR EXISTS (SELECT 1
                             FROM velta_pec.lote_abate_curral c
                            WHERE c.id_item_recebimento_gado = it.id_item_recebimento_gado
                              AND c.id_lote_abate = :P3))
         ORDER BY e.descricao) s)"},

        // The order's producer invoices, "4512,4513".
        {"velta_pec.pkg_nota_fiscal_produtor_concatena_nota_produtor",
         {"numeric"},
         "text",
         R"(SELECT string_agg(numero_nota_fiscal_produtor, ',')
  FROM (SELECT n.numero_nota_fiscal_produtor
          FROM velta_pec.nota_fiscal_produtor n
         WHERE n.id_ordem_compra_gado = :P1
           AND n.numero_nota_fiscal_produtor IS NOT NULL
         ORDER BY n.numero_nota_fiscal_produtor) s)"},

        // Stamps the last use of a label layout.
        {"velta_ven.pkg_layout_exp_setar_data_utilizacao",
         {"numeric"},
         "void",
         R"(UPDATE velta_ven.layout_exp
   SET data_ultima_utilizacao = CURRENT_TIMESTAMP
 WHERE id_layout_exp = :P1)"},

        // One row of the EcoTrace call log, in the caller's transaction. The moment
        // comes as "dd/mm/yyyy  hh:mm:ss"; anything else is stamped with the server's clock.
        {"velta_mat.pkg_integracao_log_inserir_log_ecotrace",
         {"numeric", "text", "text", "numeric", "text", "text", "text", "text"},
         "void",
         R"(INSERT INTO velta_mat.integracao_log
       (id_integracao_log, id_integracao_recurso, data_hora, identificador, chave,
        situacao, json_envio, json_retorno, mensagem_retorno)
VALUES (nextval('velta_mat.sq_integracao_log'), :P1,
        COALESCE(CASE WHEN :P2 GLOB '[0-3][0-9]/[01][0-9]/[0-9][0-9][0-9][0-9] *[0-2][0-9]:[0-5][0-9]:[0-5][0-9]'
                      THEN SUBSTR(:P2, 7, 4) || '-' || SUBSTR(:P2, 4, 2) || '-' || SUBSTR(:P2, 1, 2)
                           || ' ' || TRIM(SUBSTR(:P2, 11))
                 END,
                 CURRENT_TIMESTAMP),
        :P3, :P4, :P5, :P6, :P7, :P8))",
         R"(INSERT INTO velta_mat.integracao_log
       (id_integracao_log, id_integracao_recurso, data_hora, identificador, chave,
        situacao, json_envio, json_retorno, mensagem_retorno)
VALUES (nextval('velta_mat.sq_integracao_log'), :P1,
        COALESCE(CASE WHEN :P2 ~ '^[0-3][0-9]/[01][0-9]/[0-9]{4} +[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'
                      THEN to_timestamp(:P2, 'DD/MM/YYYY HH24:MI:SS')::timestamp
                 END,
                 LOCALTIMESTAMP(0)),
        :P3, :P4, :P5, :P6, :P7, :P8))"},
    };
    return routines;
}

}  // namespace db
