/*
 * Fills label templates with the rows of a query and sends the resulting text to a printer port.
 * ImprimirEtiqueta finds the station's resolution and the layout, in the cache when one is given,
 * binds the data query's parameters by name from the caller's list and lets enviaLinhas fill and
 * send one template per row through PreencheModelo. ImprimirEtiquetaComParametros builds that list
 * from a query's parameters. What a miss stores in the cache is reused by later prints, so its
 * owner has to empty it when those settings may have changed. Failures leave as exceptions.
 */
#include "labels/etiqueta_zpl.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "labels/layout_etiqueta.h"
#include "platform/sys/encoding.h"
#include "platform/sys/text.h"
#include "printing/canal_impressao.h"

namespace etiquetas {

namespace {

// Only the station is bound. The company comes from the package function, so the row found depends
// on the company the connection was set to.
constexpr const char* Q_Resolucao =
    " select B.RESOLUCAO_IMPRESSORA_ZEBRA \n"
    "   from velta_pcp.parametro_balanca b \n"
    "  where b.codigo_empresa = VELTA.PKG_VELTA_GET_EMPRESA() \n"
    "    and b.estacao = :estacao ";

// The NOVO_LAYOUT filter makes a layout that exists but is not a template look the same as a
// missing one: no row, and the "não localizado" message.
constexpr const char* Q_Layout =
    "SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi \n"
    "  FROM VELTA_VEN.LAYOUT_EXP L \n"
    " WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP \n"
    "   AND L.NOVO_LAYOUT = 1 ";

using sys::upper;

// Judges the trimmed text, so a field holding just spaces is refused like an empty one.
bool vazio(const std::string& texto) {
    return sys::trimmed(texto).empty();
}

// The layout id as the messages write it: 12 for twelve.
std::string numeroTexto(double v) {
    // Keeps messages free of a decimal part for whole ids, which arrive as doubles.
    return db::formatNumber(v);
}

// Replaces every occurrence of `marca`, compared ignoring case, with `por`.
void substituiTodas(std::string& texto, const std::string& marca, const std::string& por) {
    // Matches are found in the upper-case copy but cut from the original at the same offsets, so
    // this relies on upper keeping the byte length.
    const std::string alvo = upper(marca);
    std::string resultado;
    const std::string dobrado = upper(texto);
    std::size_t de = 0;
    for (std::size_t achou = dobrado.find(alvo); achou != std::string::npos;
         achou = dobrado.find(alvo, de)) {
        resultado.append(texto, de, achou - de);
        resultado += por;
        // The search resumes after the marker in the source, never inside the inserted value, so a
        // value containing its own marker cannot loop. With "A<<X>>B<<x>>" and 7, matches at 1 and
        // 7 move this to 6 and 12, giving "A7B7".
        de = achou + marca.size();
    }
    // Adds the tail after the last match; without a match that is the whole text.
    resultado.append(texto, de, std::string::npos);
    texto = std::move(resultado);
}

// The value of one hex digit, 11 for 'b' or 'B'; -1 tells the caller it is not a digit.
int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A column's value as the label shows it: dates as the plant writes them, decimals
// with a comma, null as nothing.
std::string textoDoValor(const db::Value& v, db::FieldType tipo) {
    if (v.isNull()) return "";
    if (tipo == db::FieldType::Date || tipo == db::FieldType::DateTime) {
        // A date column whose text does not parse falls through and is shown as it came.
        if (const auto d = db::DateTime::parse(v.toText())) {
            char b[32];
            std::snprintf(b, sizeof b, "%02d/%02d/%04d", d->day(), d->month(), d->year());
            std::string texto = b;
            if (d->hasTime()) {
                std::snprintf(b, sizeof b, " %02d:%02d:%02d", d->hour(), d->minute(), d->second());
                texto += b;
            }
            return texto;
        }
    }
    std::string texto = v.toText();
    // Depends on the column's type, not on the text: a decimal 12.5 becomes 12,5, while a text
    // column keeps its dot.
    if (tipo == db::FieldType::Float || tipo == db::FieldType::Decimal)
        for (char& c : texto)
            if (c == '.') c = ',';
    return texto;
}

}  // namespace

// Each record has its own allocation, so pointers handed out by Get and GetParam stay valid when
// later additions make the vector grow.
int TParametrosEtiquetaList::Add(TParametrosEtiqueta item) {
    itens_.push_back(std::make_unique<TParametrosEtiqueta>(std::move(item)));
    return static_cast<int>(itens_.size()) - 1;
}

// A bad index raises here, whereas GetParam answers an unknown name with null.
TParametrosEtiqueta* TParametrosEtiquetaList::Get(int indice) {
    if (indice < 0 || indice >= Count())
        throw std::out_of_range("índice de parâmetro fora da lista");
    return itens_[static_cast<std::size_t>(indice)].get();
}

// With duplicate names the earliest added wins. The list keeps ownership of the record returned.
TParametrosEtiqueta* TParametrosEtiquetaList::GetParam(const std::string& nome) {
    const std::string procurado = upper(nome);
    for (auto& item : itens_)
        if (upper(item->nome) == procurado) return item.get();
    return nullptr;
}

// Works in two passes, hex pairs to bytes and then byte pairs to UTF-16 units: "41004200" gives
// the units 0x0041 and 0x0042, so "AB".
std::string HexParaTexto(const std::string& hex) {
    std::vector<int> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int alto = hexa(hex[i]), baixo = hexa(hex[i + 1]);
        // A bad pair keeps its place as 0; skipping it would shift every later low and high byte.
        bytes.push_back(alto < 0 || baixo < 0 ? 0 : alto * 16 + baixo);
    }
    std::string texto;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8));
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs the low one that follows.
            if (i + 3 < bytes.size()) {
                const std::uint32_t baixo =
                    static_cast<std::uint32_t>(bytes[i + 2] | (bytes[i + 3] << 8));
                if (baixo >= 0xDC00 && baixo <= 0xDFFF) {
                    // For "3DD800DE" the units are 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) +
                    // 0x200 is 0x1F600, one character.
                    texto +=
                        sys::codePointToUtf8(0x10000 + ((u - 0xD800) << 10) + (baixo - 0xDC00));
                    // Steps over the low surrogate just used, on top of the loop's own step.
                    i += 2;
                }
            }
            // An unpaired high surrogate is dropped alone; the unit after it is still decoded in
            // the next round.
            continue;
        }
        // Paired low surrogates were consumed above, so one met here has no partner.
        if (u >= 0xDC00 && u <= 0xDFFF) continue;
        if (u == 0) continue;
        texto += sys::codePointToUtf8(u);
    }
    return texto;
}

// Works column by column on one copy of the template. A placeholder that names no column stays in
// the text.
std::string PreencheModelo(const std::string& modelo, const db::Query& dados, std::size_t linha) {
    std::string texto = modelo;
    const auto& colunas = dados.columns();
    for (std::size_t k = 0; k < colunas.size(); ++k) {
        // A name the engine folded to lower case is the upper-case name the template writes.
        const std::string& reportado = colunas[k].name;
        // True for a name with letters but no capitals: "peso_1" qualifies, "Peso" and "123" do
        // not.
        const bool dobrado =
            reportado == sys::lower(reportado) && reportado != sys::upper(reportado);
        // A column reported as "peso" is looked up as PESO unless the template itself contains the
        // lower-case marker.
        const std::string nome =
            dobrado && texto.find("<<" + reportado + ">>") == std::string::npos &&
                    texto.find("<<UNICODE " + reportado + ">>") == std::string::npos
                ? sys::upper(reportado)
                : reportado;
        const db::Value& valor = dados.valueAt(linha, k);
        const std::string simples = "<<" + nome + ">>";
        // This test respects case though the replacement ignores it: once the exact marker is
        // present, its other spellings are filled too.
        if (texto.find(simples) != std::string::npos)
            substituiTodas(texto, simples, textoDoValor(valor, colunas[k].type));
        const std::string unicode = "<<UNICODE " + nome + ">>";
        if (texto.find(unicode) != std::string::npos) {
            // The column holds hex digits, not readable text. A null decodes to nothing, so its
            // placeholder simply disappears.
            const std::string hex = sys::utf8ToAnsi(valor.isNull() ? "" : valor.toText());
            substituiTodas(texto, unicode, HexParaTexto(hex));
        }
    }
    return texto;
}

namespace {

// From this size a template is filled off the screen's thread.
constexpr std::size_t kModeloGrande = std::size_t{256} * 1024;

// One filled template a row, each sent whole; the first label its printer did not
// confirm is the one told.
void enviaLinhas(const std::string& modelo, const db::Query& dados, const std::string& porta,
                 Progresso* progresso, std::string* aviso) {
    for (std::size_t linha = 0; linha < dados.recordCount(); ++linha) {
        // A template of megabytes (a logo's graphic inside it) takes a visible while to
        // fill: the window paints meanwhile. A usual one is filled here, at no thread's cost.
        std::string texto;
        // The lambda writes texto by reference and the send below reads it, so ForaDaTela must not
        // return before the fill has finished.
        if (modelo.size() >= kModeloGrande)
            printing::ForaDaTela([&] { texto = PreencheModelo(modelo, dados, linha); });
        else
            texto = PreencheModelo(modelo, dados, linha);
        const std::string naoConfirmada = printing::EnviarTextoImpressora(texto, porta);
        // Later warnings are ignored once one is held, so aviso must arrive empty;
        // ImprimirEtiqueta clears it first.
        if (aviso && aviso->empty()) *aviso = naoConfirmada;
        // Counted after the send, so a label whose send raises is not counted.
        if (progresso) ++progresso->posicao;
    }
}

}  // namespace

bool ImprimirEtiquetaComParametros(db::Query& q, const std::string& porta,
                                   const std::string& sqlSubstituto, double idLayout,
                                   const std::string& estacao, CacheLayouts* cache,
                                   std::string* aviso) {
    // Only the parameters and connection of q are used; q itself is not opened here.
    TParametrosEtiquetaList lista;
    for (const db::Param& p : q.params()) lista.Add({p.name, p.value, p.type});
    return ImprimirEtiqueta(q.connection(), lista, porta, sqlSubstituto, nullptr, idLayout, estacao,
                            cache, aviso);
}

bool ImprimirEtiqueta(db::Connection& c, TParametrosEtiquetaList& parametros,
                      const std::string& porta, const std::string& sqlSubstituto,
                      Progresso* progresso, double idLayout, const std::string& estacao,
                      CacheLayouts* cache, std::string* aviso) {
    if (aviso) aviso->clear();
    // Stays "1" when the station has no row. A row with a null resolution gives "" instead, which
    // matches no template and raises below.
    std::string resolucao = "1";
    if (cache && cache->resolucao) {
        resolucao = *cache->resolucao;
    } else {
        db::Query q(c, Q_Resolucao);
        q.param("estacao").setText(estacao);
        q.open();
        if (!q.eof())
            resolucao = q.value("RESOLUCAO_IMPRESSORA_ZEBRA").isNull()
                            ? ""
                            : q.value("RESOLUCAO_IMPRESSORA_ZEBRA").toText();
        // The default is remembered too, so a row added later is seen only once the cache is
        // emptied.
        if (cache) cache->resolucao = resolucao;
    }
    const std::string l = numeroTexto(idLayout);
    const long long id = static_cast<long long>(idLayout);
    CacheLayouts::Modelo layout;
    const CacheLayouts::Modelo* guardado = nullptr;
    if (cache)
        if (auto achou = cache->modelos.find(id); achou != cache->modelos.end())
            guardado = &achou->second;
    if (guardado) {
        layout = *guardado;
    } else {
        db::Query q(c, Q_Layout);
        q.param("ID_LAYOUT_EXP").setFloat(idLayout);
        q.open();
        if (q.eof())
            throw std::runtime_error("Layout Etiqueta (" + l +
                                     ") não localizado. Por favor verifique.");
        auto texto = [&](const char* coluna) {
            // Null becomes empty text, so the checks below catch both alike.
            return q.value(coluna).isNull() ? std::string() : q.value(coluna).toText();
        };
        layout.sql = texto("SQL");
        layout.modelos[0] = texto("LAYOUT_ETIQUETA");
        layout.modelos[1] = texto("LAYOUT_ETIQUETA_300dpi");
        layout.modelos[2] = texto("LAYOUT_ETIQUETA_600dpi");
        // Stored before the checks, so an empty SQL or template is remembered as well and keeps
        // raising until the cache is emptied.
        if (cache) cache->modelos[id] = layout;
    }
    std::string sqlDados = layout.sql, modelo;
    if (vazio(sqlDados))
        throw std::runtime_error("O campo Comando SQL do Layout Etiqueta (" + l +
                                 ") está vazio. Por favor verifique.");
    const struct {
        const char* codigo;
        const char* dpi;
    } modelos[] = {{"1", "203"}, {"2", "300"}, {"3", "600"}};
    // Resolution "2" takes modelos[1], the 300 dpi text. Only the chosen template must be filled
    // in; the other two may be empty.
    for (int m = 0; m < 3; ++m) {
        if (resolucao != modelos[m].codigo) continue;
        modelo = layout.modelos[m];
        if (vazio(modelo))
            throw std::runtime_error(std::string("O campo Código ZPL ") + modelos[m].dpi +
                                     " dpi do Layout Etiqueta (" + l +
                                     ") está vazio. Por favor verifique.");
    }
    // Without a template for its resolution the station would print nothing at all.
    if (modelo.empty())
        throw std::runtime_error(
            "A resolução da impressora desta estação (" + estacao +
            ", RESOLUCAO_IMPRESSORA_ZEBRA) não está informada ou não é 1, 2 ou 3: nada foi "
            "impresso. Por favor verifique.");
    // Replaced after the check, so the layout's own SQL must be filled in even when a substitute
    // is given.
    if (!sqlSubstituto.empty()) sqlDados = sqlSubstituto;

    db::Query dados(c, sqlDados);
    auto termina = [&] {
        if (progresso) progresso->visivel = false;
    };
    try {
        // The SQL decides what is needed: a name without a record raises, while a record the SQL
        // does not mention is ignored.
        for (const db::Param& p : dados.params()) {
            const TParametrosEtiqueta* registro = parametros.GetParam(p.name);
            if (!registro)
                throw std::runtime_error("Parâmetro (" + p.name +
                                         ") informado no SQL do Layout de Etiqueta (" + l +
                                         ") não previsto na Rotina de Impressão");
            db::Param& alvo = dados.param(p.name);
            alvo.type = registro->tipoDados;
            alvo.value = registro->valor;
        }
        dados.open();
        // No rows is an error, so success means at least one label was sent.
        if (dados.eof()) throw std::runtime_error(SemLinhas(idLayout));
        if (progresso) *progresso = {true, 1, 0};
        enviaLinhas(modelo, dados, porta, progresso, aviso);
    } catch (...) {
        termina();
        try {
            SetarDataUtilizacaoLayout(c, idLayout);
        } catch (...) {
            // The print's own error is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the print's error and not the
        // stamp's.
        throw;
    }
    termina();
    // Being outside the try, a stamp that fails here is not attempted again by the handler; its
    // error goes to the caller.
    SetarDataUtilizacaoLayout(c, idLayout);
    return true;
}

}  // namespace etiquetas
