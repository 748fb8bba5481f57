/*
 * Builds JSON text from database rows, guided by maps that pair a dataset column with an API field
 * and a JSON type. objetoDe walks a map for one row and valorDe converts each value.
 * RegistroParaJSON writes the row the query stands on, with a list of invoices on request, while
 * DataSetParaJSONArray goes through the rows from the first. A column the query lacks gives a
 * default of its type, but a value that does not convert throws std::runtime_error to the caller.
 */
#include "ecotrace/dados_para_json.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/sys/text.h"

namespace ecotrace {

using T = TJSONTipoCampo;

// Built on the first call and shared afterwards, so callers can keep the reference while the
// program runs. The other maps work the same way.
const Mapa& MapaCorrelacionamento() {
    static const Mapa m = {
        {"data_abate", "v_dt_abate", T::tpDate},
        {"st_forn_cpf_cnpj", "v_forn_cpf_cnpj", T::tpString},
        {"st_forn_ie", "v_forn_ie", T::tpString},
        {"forn_nfs", "v_forn_nfes", T::tpString},
        {"nr_lote_abate", "v_nr_lote_abate", T::tpString},
        {"nr_sequencial", "v_nr_sequencial", T::tpInteger},
        {"nr_sequencial_final", "v_nr_sequencial_final", T::tpInteger},
        {"id_escala_abate", "v_nr_escala_abate", T::tpInteger},
    };
    return m;
}

// A blank column name marks an API field without a source column. The field is still written, with
// the default of its type: faz_num_sisbov goes out as an empty text and dt_alteracao_escala as
// null.
const Mapa& MapaEscalaAbate() {
    static const Mapa m = {
        {"NUMERO_ORDEM_PRODUCAO", "nr_op", T::tpString},
        {"DATA_ABATE", "dt_abate", T::tpDate},
        {"CNPJ_FRIGORIFICO", "cnpj_emp_destino", T::tpString},
        {"PROPRIEDADE_RURAL", "faz_nome", T::tpString},
        {"NUMERO_CAR", "faz_num_car", T::tpString},
        {"INCRA", "faz_num_incra", T::tpString},
        {" ", "faz_num_lar_lau", T::tpString},
        {" ", "faz_num_licenca_ambiental", T::tpString},
        {" ", "faz_num_licenca_operacao", T::tpString},
        {"NIRF", "faz_num_nirf", T::tpString},
        {" ", "faz_num_sisbov", T::tpString},
        {"PROPRIEDADE_ENDERECO", "faz_endereco", T::tpString},
        {"PROPRIEDADE_CIDADE", "faz_cidade", T::tpString},
        {"PROPRIEDADE_ESTADO", "faz_estado", T::tpString},
        {"PROPRIEDADE_CEP", "faz_cep", T::tpString},
        {"ID_LOTE_ECOTRACE", "nr_lote_abate", T::tpString},
        {"SEQUENCIA", "nr_escala_abate", T::tpString},
        {"SEQUENCIA_INICIAL_LOTE", "nr_seq_abate", T::tpString},
        {"CURRAIS", "nr_currais", T::tpString},
        {"SIGLA", "mercado", T::tpString},
        {"QUANTIDADE", "qtde", T::tpInteger},
        {"ESPECIE", "tipo_animal", T::tpString},
        {"GTAS", "gtas", T::tpString},
        {"NOME_PRODUTOR", "prod_nome_razaosocial", T::tpString},
        {"CNPJ_PROPRIEDADE", "prod_cpf_cnpj", T::tpString},
        {"INSCRICAO_PRODUTOR", "prod_num_ie", T::tpString},
        {"NUMERO_RG", "prod_rg", T::tpString},
        {"RG_ORGAO_EMISSOR", "prod_rg_orgaoemissor", T::tpString},
        {"DATA_NASCIMENTO_FORNECEDOR", "prod_dt_nascimento", T::tpDate},
        {"ENDERECO", "prod_endereco", T::tpString},
        {"CIDADE", "prod_cidade", T::tpString},
        {"UF", "prod_estado", T::tpString},
        {"CEP", "prod_cep", T::tpString},
        {"E_MAIL", "prod_email", T::tpString},
        {" ", "dt_alteracao_escala", T::tpDate},
        {"NUMERO_MONITORAMENTO_TAC", "id_monitoramento", T::tpString},
    };
    return m;
}

const Mapa& MapaNotaFiscal() {
    static const Mapa m = {
        {"CHAVE_ACESSO", "chave", T::tpString},
        {"NUMERO_NOTA_FISCAL_PRODUTOR", "numero", T::tpString},
        {"SERIE", "serie", T::tpString},
    };
    return m;
}

// id_destino_mercado is tpNumeric, unlike the ids typed tpInteger: valorDe writes it as an integer
// only when its column has an integer type, and otherwise as a decimal.
const Mapa& MapaClassificacaoAbate() {
    static const Mapa m = {
        {"id_acabamento", "in_id_acabamento", T::tpInteger},
        {"id_conformacao", "in_id_conformacao", T::tpInteger},
        {"id_contusao", "in_flag_contusao", T::tpInteger},
        {"data_abate", "in_dt_abate", T::tpDate},
        {"id_destino_abate", "in_id_destino_abate", T::tpInteger},
        {"id_destino_mercado", "in_id_destino_mercado", T::tpNumeric},
        {"st_genero_animal", "in_st_genero_animal", T::tpString},
        {"st_forn_cpf_cnpj", "in_st_forn_cpf_cnpj", T::tpString},
        {"id_escala_abate", "in_nr_escala_abate", T::tpInteger},
        {"id_empresa_abate", "in_id_empresa_abate", T::tpString},
        {"st_forn_ie", "in_st_forn_ie", T::tpString},
        {"id_status_integracao", "in_id_status_integracao", T::tpInteger},
        {"nr_banda", "in_nr_banda", T::tpInteger},
        {"id_maturidade", "in_id_maturidade", T::tpInteger},
        {"nr_lote_abate", "in_nr_lote_abate", T::tpString},
        {"id_raca", "in_id_raca", T::tpInteger},
        {"nr_sequencial", "in_nr_sequencial", T::tpInteger},
        {"nr_sequencial_final", "in_nr_sequencial_final", T::tpInteger},
        {"st_sisbov", "in_st_sisbov", T::tpString},
        {"st_chip", "in_st_chip", T::tpString},
        {"peso", "in_peso", T::tpNumeric},
        {"in_dif", "in_dif", T::tpString},
        {"cod_barra_ind", "in_cod_barra_ind", T::tpString},
    };
    return m;
}

const Mapa& MapaCodigoBarras() {
    static const Mapa m = {
        {"dt_abate", "in_dt_abate", T::tpDate},
        {"nr_sequencial", "in_nr_sequencial", T::tpInteger},
        {"nr_lote_abate", "in_nr_lote_abate", T::tpString},
        {"nr_lado", "in_nr_lado", T::tpInteger},
    };
    return m;
}

const Mapa& MapaPesoResgate() {
    static const Mapa m = {
        {"DATA_ABATE", "in_dt_abate", T::tpDate},
        {"SEQUENCIA", "in_nr_sequencial", T::tpInteger},
        {"CARCACA", "in_nr_banda", T::tpInteger},
        {"PESO", "in_peso", T::tpNumeric},
        {"ID_LOTE_ECOTRACE", "in_nr_lote_abate", T::tpString},
    };
    return m;
}

// Unlike MapaPesoResgate, this map sends no lot, while MapaCancelaPeso sends the lot but no
// weight.
const Mapa& MapaAtualizaPeso() {
    static const Mapa m = {
        {"DATA_ABATE", "in_dt_abate", T::tpDate},
        {"SEQUENCIA", "in_nr_sequencial", T::tpInteger},
        {"CARCACA", "in_nr_banda", T::tpInteger},
        {"PESO", "in_peso", T::tpNumeric},
    };
    return m;
}

const Mapa& MapaCancelaPeso() {
    static const Mapa m = {
        {"DATA_ABATE", "in_dt_abate", T::tpDate},
        {"SEQUENCIA", "in_nr_sequencial", T::tpInteger},
        {"CARCACA", "in_nr_banda", T::tpInteger},
        {"ID_LOTE_ECOTRACE", "in_nr_lote_abate", T::tpString},
    };
    return m;
}

namespace {

using sys::trimmed;

// Null gives 0 and a fraction is cut toward zero, so 12.9 gives 12 and -12.9 gives -12. A text
// that is no number throws, which stops the whole document instead of sending a 0 in its place.
std::int64_t inteiroDe(const db::Value& v) {
    if (v.isNull()) return 0;
    const auto n = v.numeric();
    if (!n) throw std::runtime_error("'" + v.toText() + "' is not a valid integer value");
    return static_cast<std::int64_t>(std::trunc(*n));
}

json::Node valorDe(const db::Query& q, const TDeDadosParaJSON& e) {
    // Asked before the value is read, so one map can serve queries that lack some of its columns.
    const bool existe = !trimmed(e.NomeColunaDataSet).empty() && q.hasField(e.NomeColunaDataSet);
    if (!existe) {
        // Texts become empty, numbers 0 and booleans false; dates have no neutral value and become
        // null.
        switch (e.TipoDoCampoJSON) {
            case T::tpString:
                return json::Node::text("");
            case T::tpNumeric:
            case T::tpInteger:
                return json::Node::integer(0);
            case T::tpBoolean:
                return json::Node::boolean(false);
            default:
                return json::Node::null();
        }
    }
    // An empty query reads as a row of nulls.
    static const db::Value nulo;
    // The conversions below still run by type on such a null: a text gives an empty string, a
    // number 0 and a date null.
    const db::Value& v = q.eof() ? nulo : q.value(e.NomeColunaDataSet);
    const std::string texto = v.isNull() ? "" : v.toText();
    switch (e.TipoDoCampoJSON) {
        case T::tpString:
            return json::Node::text(texto);
        case T::tpNumeric: {
            // The type of the column picks the form, not the value: 80 from an integer column is
            // written as an integer, and from another column as a decimal. A null follows the same
            // choice.
            const db::FieldType tipo = q.fieldType(e.NomeColunaDataSet);
            if (tipo == db::FieldType::Integer) return json::Node::integer(inteiroDe(v));
            if (v.isNull()) return json::Node::decimal(0);
            const auto n = v.numeric();
            if (!n) throw std::runtime_error("'" + texto + "' is not a valid floating point value");
            return json::Node::decimal(*n);
        }
        case T::tpInteger:
            return json::Node::integer(inteiroDe(v));
        case T::tpBoolean: {
            if (v.isNull()) return json::Node::boolean(false);
            // A number is true unless it is 0. A value that is not numeric is true only for the
            // three spellings listed, compared with their case.
            const auto n = v.numeric();
            return json::Node::boolean(n ? *n != 0
                                         : (texto == "true" || texto == "TRUE" || texto == "T"));
        }
        case T::tpDate:
        case T::tpDateTime: {
            // A blank text counts as no date and must leave here, before a failed parse would
            // throw.
            if (trimmed(texto).empty()) return json::Node::null();
            const auto d = db::DateTime::parse(texto);
            if (!d) throw std::runtime_error("'" + texto + "' is not a valid date");
            // tpDate drops the time of day. For 5 March 2024 at 14:30 it gives "2024-03-05", and
            // tpDateTime gives "2024-03-05T14:30:00.000".
            if (e.TipoDoCampoJSON == T::tpDate) return json::Node::text(d->isoDate());
            char b[40];
            // The milliseconds are a fixed .000 and no time zone is written. A ten-character date
            // makes 23 characters, which fit the buffer with its closing zero.
            std::snprintf(b, sizeof b, "%sT%02d:%02d:%02d.000", d->isoDate().c_str(), d->hour(),
                          d->minute(), d->second());
            return json::Node::text(b);
        }
        case T::tpMoney:
            break;
    }
    return json::Node::null();
}

json::Node objetoDe(const db::Query& q, const Mapa& mapa) {
    json::Node objeto = json::Node::object();
    for (const TDeDadosParaJSON& e : mapa) {
        // Money fields are left out of the object altogether; valorDe would give null for them.
        if (e.TipoDoCampoJSON == T::tpMoney) continue;
        objeto.put(e.NomeColunaAPI, valorDe(q, e));
    }
    return objeto;
}

}  // namespace

std::string RegistroParaJSON(const db::Query* q, const Mapa& mapa, const std::string& notas,
                             bool comNotas) {
    // A null query gives an empty string, not an empty object. A query without a current row still
    // gives an object, filled with the values that nulls convert to.
    if (!q) return "";
    json::Node objeto = objetoDe(*q, mapa);
    // notas goes in as raw JSON and not as a quoted text, so it must already be a complete value,
    // such as the output of DataSetParaJSONArray. A blank one becomes an empty list.
    if (comNotas)
        objeto.put("notas_fiscais", json::Node::raw(trimmed(notas).empty() ? "[]" : notas));
    return objeto.write();
}

std::string DataSetParaJSONArray(db::Query* q, const Mapa& mapa) {
    if (!q) return "";
    json::Node lista = json::Node::list();
    // first() rewinds, so the result does not depend on where the query stood. The query is left
    // past its last row, where RegistroParaJSON would read nulls until it is moved again. A query
    // without rows gives an empty list.
    for (q->first(); !q->eof(); q->next()) lista.add(objetoDe(*q, mapa));
    return lista.write();
}

}  // namespace ecotrace
