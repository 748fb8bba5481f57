#pragma once
// The field maps that turn query rows into the EcoTrace payloads, and the two
// conversions that use them.

#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/json/json_writer.h"

namespace ecotrace {

enum class TJSONTipoCampo {
    tpString,
    tpNumeric,
    tpInteger,
    tpBoolean,
    tpDate,
    tpDateTime,
    tpMoney
};

struct TDeDadosParaJSON {
    std::string NomeColunaDataSet;  // matched without regard to case; " " matches nothing
    std::string NomeColunaAPI;
    TJSONTipoCampo TipoDoCampoJSON;
};

using Mapa = std::vector<TDeDadosParaJSON>;

const Mapa& MapaCorrelacionamento();
const Mapa& MapaEscalaAbate();
const Mapa& MapaNotaFiscal();
const Mapa& MapaClassificacaoAbate();
const Mapa& MapaCodigoBarras();
const Mapa& MapaPesoResgate();
const Mapa& MapaAtualizaPeso();
const Mapa& MapaCancelaPeso();

// The query's current row as one JSON object by the map; with `comNotas`, the invoices
// text (a JSON array) goes last under "notas_fiscais". Raises when a value cannot be
// read as its entry's type.
std::string RegistroParaJSON(const db::Query* q, const Mapa& mapa, const std::string& notas = "",
                             bool comNotas = false);
// Every row from the first as one JSON array ("[]" without rows); the cursor ends
// after the last row.
std::string DataSetParaJSONArray(db::Query* q, const Mapa& mapa);

}  // namespace ecotrace
