#pragma once
// Label layouts stored in the database: the layout SQL with its standard parameters,
// and the fixed-width ("old") layouts, whose fields become one SQL statement with the
// columns already padded to their widths, written as one line per record.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "printing/canal_impressao.h"

namespace etiquetas {

// The registration whose label is printed, and what the standard parameters carry.
struct FonteEtiqueta {
    db::Value idRegistroAbate;  // ID_REGISTRO_ABATE, bound as a floating-point number
    db::Value cracha;           // CRACHA, text
    db::DateTime dataAbate;     // DATA_ABATE, date-time: the screen's slaughter date
    db::Value empresa;          // EMPRESA, floating-point number
};

// Layout definitions kept between labels: read once per lot and day, and again after
// a label failed (plant IT may have mended the layout meanwhile). Every animal prints
// the same layouts, which the plant changes rarely.
struct CacheLayouts {
    std::string chave;                        // the lot and day the entries belong to
    std::map<long long, std::string> sql;     // the active layout's SQL
    std::map<long long, std::string> linhas;  // a fixed-width layout's line query, built
    std::optional<std::string> resolucao;     // the station's printer resolution code
    struct Modelo {
        std::string sql;
        std::array<std::string, 3> modelos;  // 203, 300 and 600 dpi
    };
    std::map<long long, Modelo> modelos;  // template layouts
    // Keeps the entries while the key stays; another lot or day starts afresh.
    void Valida(const std::string& novaChave) {
        if (novaChave == chave) return;
        *this = CacheLayouts{};
        chave = novaChave;
    }
    void Esquece() { *this = CacheLayouts{}; }
};

// The SQL of an active layout, or "" when the layout does not exist, is inactive or has
// no SQL.
std::string BuscarSQLLayout(db::Connection& c, const db::Value& idLayout,
                            CacheLayouts* cache = nullptr);

// Binds those of the four standard parameters that the query declares.
void VincularParametrosPadrao(db::Query& q, const FonteEtiqueta& fonte);

// Appends the select item of the current field of `campos` (a row of Q_Campos) to the
// line query under construction. `sql` is the open layout SQL, which gives the column
// types. Raises with a clear message when TAMANHO is not a whole number, and the access
// layer's field-not-found error for a column the layout SQL does not return.
void MontarItemLinhaEtiqueta(const db::Query& campos, const db::Query& sql, std::string& texto);

// Delivers the lines of an open line query: per row, one line per record (columns
// grouped by their alias up to the first "_"), trimmed at both ends.
void EscreverLinhas(const db::Query& linhas, printing::CanalLinhas& canal);

// Prints a fixed-width layout: the line query built from its fields, written through
// the line channel on `porta`, and the layout's usage stamped once printing has begun
// (also when it fails; the first error then propagates).
void ImprimirLayoutLinhas(db::Connection& c, double idLayout, const std::string& sqlLayout,
                          const FonteEtiqueta& fonte, const std::string& porta,
                          CacheLayouts* cache = nullptr);

// Records in the database that the layout was used.
// The failure of a label whose SQL yields no row: nothing would be printed.
std::string SemLinhas(double idLayout);

void SetarDataUtilizacaoLayout(db::Connection& c, double idLayout);

// The layouts among `ids` whose usage this process has not stamped today on that
// database; a registration stamps them inside its own transaction.
std::vector<double> LayoutsNaoCarimbados(db::Connection& c, const std::vector<double>& ids);
// The layouts' usage is stamped for today (or given up for today).
void MarcaCarimbados(db::Connection& c, const std::vector<double>& ids);

}  // namespace etiquetas
