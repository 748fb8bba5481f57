#pragma once
// Template ("new") label layouts: the printer's command text with "<<NAME>>" and
// "<<UNICODE NAME>>" placeholders, one template per print resolution, filled once per
// row of the layout's data query and sent whole to the port.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "labels/layout_etiqueta.h"
#include "platform/db/query.h"

namespace etiquetas {

// One parameter of the data query: its name, value and the data type to bind it with.
struct TParametrosEtiqueta {
    std::string nome;
    db::Value valor;
    db::ParamType tipoDados = db::ParamType::Unknown;
};

// The parameters of a print; owns its records.
class TParametrosEtiquetaList {
  public:
    int Add(TParametrosEtiqueta item);
    TParametrosEtiqueta* Get(int indice);
    int Count() const { return static_cast<int>(itens_.size()); }
    // The first record whose name equals `nome` ignoring case, or none.
    TParametrosEtiqueta* GetParam(const std::string& nome);

  private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> itens_;
};

// A progress indicator shown while a print runs.
struct Progresso {
    bool visivel = false;
    int maximo = 0;
    int posicao = 0;
};

// Prints a template layout with the parameters of `q` (its names, types and current
// values): see ImprimirEtiqueta. `sqlSubstituto` empty keeps the layout's SQL.
bool ImprimirEtiquetaComParametros(db::Query& q, const std::string& porta,
                                   const std::string& sqlSubstituto, double idLayout,
                                   const std::string& estacao, CacheLayouts* cache = nullptr,
                                   std::string* aviso = nullptr);

// Chooses the template of the workstation's resolution (VELTA_PCP.PARAMETRO_BALANCA of
// the connection's company and `estacao`: "1" 203, "2" 300, "3" 600 dpi; "1" without a
// row), checks that every parameter of the data query has a record in `parametros`,
// runs the query and sends one filled template per row. Raises the layout's messages
// ("Layout Etiqueta (...) não localizado. Por favor verifique.", ...) and the errors
// of the database and the port. Once the data query exists, the layout's usage is
// stamped whatever happens. `aviso`, when given, receives the printer's warning of a
// label it took but did not confirm (see printing::EnviarTextoImpressora), else "".
bool ImprimirEtiqueta(db::Connection& c, TParametrosEtiquetaList& parametros,
                      const std::string& porta, const std::string& sqlSubstituto,
                      Progresso* progresso, double idLayout, const std::string& estacao,
                      CacheLayouts* cache = nullptr, std::string* aviso = nullptr);

// Decodes hexadecimal UTF-16 little-endian (four hex digits a character, low byte
// first) into UTF-8. An odd digit or byte at the end is dropped; a pair that is not
// hexadecimal counts as 0; a character that is not valid UTF-16 is left out.
std::string HexParaTexto(const std::string& hex);

// Fills one template with a row: "<<NAME>>" and "<<UNICODE NAME>>" for every column,
// as the placeholder rules say.
std::string PreencheModelo(const std::string& modelo, const db::Query& dados, std::size_t linha);

}  // namespace etiquetas
