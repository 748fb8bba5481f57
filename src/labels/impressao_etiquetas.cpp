/*
 * Prints the identification label and the hide label of a slaughter record, for the animal just
 * registered or as a reprint read from the database. Flags in t.corrida choose between a new
 * label, the last label and a second copy; abreReimpressao reads the row of a reprint, fonteDe
 * turns it or the current record into the label's source, and imprime checks the layout and prints
 * it. A local guard clears the reprint flags on each exit, so they must be set before every call.
 * Errors are shown on the screen by falhou and then rethrown, while false means no label was
 * printed and no error was raised.
 */
#include "labels/impressao_etiquetas.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "labels/etiqueta_zpl.h"
#include "labels/layout_etiqueta.h"
#include "lookup/aviso.h"
#include "platform/db/query.h"
#include "platform/sys/text.h"

namespace etiquetas {

using controlpoint::igual;
using controlpoint::numeroOuZero;
using db::Value;

namespace {

// The inner joins make a record without its lot or purchase order count as not found. The hide
// flag comes from the order, the other columns from the record.
constexpr const char* Q_SegundaVia = R"(
SELECT r.*, o.imprimir_etiqueta_couro
  FROM velta_pec.registro_abate r
  JOIN velta_pec.lote_abate l ON r.id_lote_abate = l.id_lote_abate
  JOIN velta_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado
 WHERE r.data_abate = :data_abate
   AND r.sequencia_abate = :sequencia_abate
   AND r.codigo_empresa = :codigo_empresa)";

// The subquery repeats the date and company conditions; otherwise a higher sequence from another
// day or company would leave the outer query without a row.
constexpr const char* Q_UltimaEtiqueta = R"(
SELECT rr.*, o.imprimir_etiqueta_couro
  FROM velta_pec.registro_abate rr
  JOIN velta_pec.lote_abate l ON rr.id_lote_abate = l.id_lote_abate
  JOIN velta_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado
 WHERE rr.data_abate = :data_abate
   AND rr.codigo_empresa = :codigo_empresa
   AND rr.sequencia_abate = (SELECT MAX(x.sequencia_abate)
                               FROM velta_pec.registro_abate x
                              WHERE x.data_abate = :data_abate
                                AND x.codigo_empresa = :codigo_empresa))";

constexpr const char* kFalha = "Atenção! Falha na Impressão da Etiqueta! Sequência: ";
constexpr const char* kNaoEncontrada = "Etiqueta não encontrada";

constexpr const char* kLayoutVazioIdentificacao =
    "É necessário informar o layout a ser impresso no programa \"Parâmetros Compra de Gado\" - Aba "
    "\"Abate\" - "
    "\"Rastreabilidade\" - \"Ponto de Controle\" - Campo \"Layout Etiqueta Identificação!";
constexpr const char* kLayoutVazioCouro =
    "É necessário informar o layout a ser impresso no programa \"Parâmetros Compra de Gado\" - Aba "
    "\"Abate\" - "
    "\"Rastreabilidade\" - \"Ponto de Controle\" - Campo \"Layout\" em \"Imprimir Etiqueta "
    "Rastreabilidade Couro ";
// Starts with a comma because it continues a sentence that ends in the layout number, as in
// "Layout 12, informado em".
constexpr const char* kSqlVazioIdentificacao =
    ", informado em: \"Parâmetros Compra de Gado\" - Aba \"Abate\" - \"Rastreabilidade\" - \"Ponto "
    "de Controle\" - "
    "Campo \"Layout Etiqueta Identificação!";
constexpr const char* kSqlVazioCouro =
    ", informado em: \"Parâmetros Compra de Gado\" - Aba \"Abate\" - \"Rastreabilidade\" - \"Ponto "
    "de Controle\" - "
    "Campo \"Layout\" em \"Imprimir Etiqueta Rastreabilidade Couro!";

// The layout, flags and port of one of the two labels.
struct Etiqueta {
    // These are references into the screen's parameters, so an Etiqueta must not outlive the
    // TelaEtiquetas it was built from.
    const Value& layout;
    const Value& ativo;
    const Value& novo;
    const std::string& porta;
    // Tells the hide label from the identification label; imprime uses it just to choose the
    // wording of its notices.
    bool couro;
};

// Called after a notice has been shown. The exception reaches the entry point's handler, so
// kOperacaoAbortada also appears as the technical message.
[[noreturn]] void aborta() {
    throw std::runtime_error(kOperacaoAbortada);
}

void avisa(TelaEtiquetas& t, const std::string& texto) {
    lookup::MostraAviso(t.dialogs, texto, 15, false);
}

// The sequence typed for a second copy (its digits; 0 when none).
double sequenciaDigitada(TelaEtiquetas& t) {
    std::string digitos;
    // Anything but a digit is skipped, so "12a-3" reads as 123.
    for (char c : t.tela["edtSequenciaAbate"].text)
        if (c >= '0' && c <= '9') digitos += c;
    return digitos.empty() ? 0 : db::parseNumber(digitos).value_or(0);
}

// Returns the query already open; an empty result is not an error here, so callers that need a row
// test eof themselves.
db::Query abreReimpressao(TelaEtiquetas& t, bool segunda) {
    db::Query q(t.db, segunda ? Q_SegundaVia : Q_UltimaEtiqueta);
    q.param("data_abate").setDate(t.dataAbate.date());
    q.param("codigo_empresa").setFloat(numeroOuZero(t.Parametros.defaultCompany));
    // The last-label SQL has no such parameter, so it is bound just for a second copy.
    if (segunda) q.param("sequencia_abate").setFloat(sequenciaDigitada(t));
    q.open();
    return q;
}

// Run this only after the typed sequence has served its last use, since both the second-copy query
// and its warnings read that field.
void limpaSequencia(TelaEtiquetas& t) {
    t.tela["edtSequenciaAbate"].text = "";
    t.tela["PanelSequenciaAbate"].visible = false;
}

// The common core: checks, notices, then the fixed-width or the template path.
void imprime(TelaEtiquetas& t, const Etiqueta& e, const FonteEtiqueta& fonte) {
    // Comes first because the later steps turn the layout into a number, and a missing one would
    // pass on as id 0.
    if (e.layout.isNull() || e.layout.toText().empty()) {
        avisa(t, e.couro ? kLayoutVazioCouro : kLayoutVazioIdentificacao);
        aborta();
    }
    if (igual(e.ativo, 0)) {
        avisa(t, "O Layout (" + e.layout.toText() +
                     ") parametrizado nos Parâmetros de Compra Gado, encontrasse \"Inativo\", "
                     "alterar o Layout no "
                     "cadastro de Parâmetros de Compra Gado!");
        aborta();
    }
    CacheLayouts& cache = t.corrida.layouts;
    // The key joins the lot and the slaughter date and is handed over before anything below uses
    // the cache. Moving this down would let the SQL lookup use contents not yet checked against
    // the current lot and day.
    cache.Valida(t.RegistroAbate.idLoteAbate.toText() + "|" + t.dataAbate.date().isoDate());
    const std::string sql = BuscarSQLLayout(t.db, e.layout, &cache);
    // Checked before the paths split, so neither the fixed-width nor the template print starts
    // with a blank SQL.
    if (sys::trimmed(sql).empty()) {
        avisa(t, "É necessário informar o SQL para o Layout " +
                     db::formatNumber(std::trunc(numeroOuZero(e.layout))) +
                     (e.couro ? kSqlVazioCouro : kSqlVazioIdentificacao));
        aborta();
    }
    const double idLayout = numeroOuZero(e.layout);
    // Only the template path is given this field to fill, so without the reset a fixed-width print
    // would leave an earlier label's warning standing.
    t.corrida.naoConfirmada.clear();
    if (!igual(e.novo, 1)) {
        ImprimirLayoutLinhas(t.db, idLayout, sql, fonte, e.porta, &cache);
    } else {
        // This query is not opened: it carries the parameter names of the layout's SQL with their
        // values. The empty substitute below keeps that same SQL, so the names match when
        // ImprimirEtiqueta binds them.
        db::Query q(t.db, sql);
        VincularParametrosPadrao(q, fonte);
        ImprimirEtiquetaComParametros(q, e.porta, "", idLayout, t.estacao, &cache,
                                      &t.corrida.naoConfirmada);
    }
}

// Without a reprint query the source is the current record. Date and company come from the screen
// in both cases, since the reprint queries filter by the same two.
FonteEtiqueta fonteDe(TelaEtiquetas& t, const db::Query* reimpressao) {
    FonteEtiqueta f;
    f.dataAbate = t.dataAbate;
    f.empresa = t.Parametros.defaultCompany;
    // Only a reprint of the last identification label can get here without a row; the other
    // reprints return as soon as they see eof.
    if (reimpressao) {
        // An empty result reads as the suite read it: id 0 and no badge.
        f.idRegistroAbate = reimpressao->eof() ? Value(0) : reimpressao->value("id_registro_abate");
        f.cracha = reimpressao->eof() ? Value("") : reimpressao->value("CRACHA");
    } else {
        f.idRegistroAbate = t.RegistroAbate.idRegistroAbate;
        // The badge as the registration stored it (a labelling station stores its
        // sequence), so the new label and its reprint print the same.
        f.cracha = t.RegistroAbate.crachaGravado.isNull() ? t.RegistroAbate.numeroCracha
                                                          : t.RegistroAbate.crachaGravado;
    }
    return f;
}

// Shared by both entry points, which call it from their handler and then rethrow, so the caller
// still receives the error after the screen has been updated.
void falhou(TelaEtiquetas& t, const std::exception& erro) {
    t.corrida.vImprimiuEtiqueta = false;
    // The layout may be mended before the next try: it is read again then.
    t.corrida.layouts.Esquece();
    ui::Control& mensagem = t.tela["lblMensagem"];
    mensagem.fontColor = ui::cores::Vermelho;
    mensagem.text = kFalha + t.RegistroAbate.sequenciaAbate.toText();
    ui::Control& tecnica = t.tela["lblMensagemTecnica"];
    tecnica.fontColor = ui::cores::Vermelho;
    tecnica.fontSize = 9;
    tecnica.text = std::string("Mensagem Técnica: ") + erro.what();
}

}  // namespace

// Lists the layouts a new record would print, identification before hide: none, one or two ids.
// The same id set for both labels appears twice.
std::vector<double> LayoutsDoRegistro(const controlpoint::TParametros& p,
                                      const controlpoint::TRegistroAbate& r) {
    std::vector<double> ids;
    auto inclui = [&](const Value& layout) {
        // Null, non-numeric and zero or negative layouts are left out, so the caller gets usable
        // ids only.
        if (!layout.isNull() && layout.numeric() && numeroOuZero(layout) > 0)
            ids.push_back(numeroOuZero(layout));
    };
    if (igual(p.metodoIdentificaAnimalAbate, "E")) inclui(p.idLayoutEtqIdentificaAbate);
    // The same two conditions ImprimirEtiquetaCouro applies to a new label; change them together,
    // or this list will no longer match what is printed.
    if (numeroOuZero(p.imprimir_etiqueta_couro_p1) != 0 && r.ImprimirEtiquetaCouro != 0)
        inclui(p.layout_etiqueta_couro);
    return ids;
}

bool ImprimirEtiquetaIdentificacao(TelaEtiquetas& t) {
    struct Limpa {
        TelaEtiquetas& t;
        // Runs on return and on exception alike, after the handler below. It leaves
        // vReimprimirEtiquetaCouro alone but clears segundaVia, so a caller that also wants the
        // hide's second copy must set that again.
        ~Limpa() {
            t.corrida.segundaVia = t.corrida.ultimaEtiqueta =
                t.corrida.vReimprimirEtiquetaIdentificacao = false;
        }
    } limpa{t};
    // Set ahead of the work; falhou turns it back to false when the print raises.
    t.corrida.vImprimiuEtiqueta = true;
    t.corrida.naoConfirmada.clear();
    try {
        std::optional<db::Query> origem;
        if (t.corrida.ultimaEtiqueta) origem.emplace(abreReimpressao(t, false));
        if (t.corrida.segundaVia) {
            // With both flags set, the second copy replaces the last-label query here, whereas the
            // hide label gives the last label precedence.
            origem.emplace(abreReimpressao(t, true));
            if (origem->eof()) {
                t.dialogs.warning(std::string(kNaoEncontrada) + ": sequência " +
                                  t.tela["edtSequenciaAbate"].text);
                // Cleared after the warning, which quotes the typed text.
                limpaSequencia(t);
                return false;
            }
        }
        const Etiqueta e{t.Parametros.idLayoutEtqIdentificaAbate,
                         t.Parametros.layout_etiqueta_ativo, t.Parametros.novo_layout,
                         t.Parametros.portaImpressora, false};
        try {
            imprime(t, e, fonteDe(t, origem ? &*origem : nullptr));
        } catch (...) {
            // The typed sequence is kept while a hide reprint is still flagged, because that print
            // reads it again. The exception skips the same step after the block, so it is done
            // here too.
            if (t.corrida.segundaVia && !t.corrida.vReimprimirEtiquetaCouro) limpaSequencia(t);
            throw;
        }
        if (t.corrida.segundaVia && !t.corrida.vReimprimirEtiquetaCouro) limpaSequencia(t);
    } catch (const std::exception& erro) {
        falhou(t, erro);
        throw;
    }
    return true;
}

bool ImprimirEtiquetaCouro(TelaEtiquetas& t) {
    struct Limpa {
        TelaEtiquetas& t;
        ~Limpa() {
            // Looks at segundaVia before resetting it. Unlike the identification label, the hide
            // label clears the typed sequence after every second copy, including the early returns
            // below.
            if (t.corrida.segundaVia) {
                t.tela["edtSequenciaAbate"].text = "";
                t.tela["PanelSequenciaAbate"].visible = false;
            }
            t.corrida.segundaVia = t.corrida.ultimaEtiqueta = t.corrida.vReimprimirEtiquetaCouro =
                false;
        }
    } limpa{t};
    t.corrida.naoConfirmada.clear();
    // A null flag counts as 0, as the suite's integer conversion read it.
    if (numeroOuZero(t.Parametros.imprimir_etiqueta_couro_p1) == 0) return false;
    const bool reimpressao = t.corrida.segundaVia || t.corrida.ultimaEtiqueta;
    // A reprint repeats the hide label only when asked for: segundaVia without
    // vReimprimirEtiquetaCouro ends here.
    if (reimpressao && !t.corrida.vReimprimirEtiquetaCouro) return false;
    // Tested on the current record even for a reprint, whose own row has its flag tested further
    // down.
    if (t.RegistroAbate.ImprimirEtiquetaCouro == 0) return false;
    // Set only past the early returns, so a hide label that is not due leaves the flag as it was.
    t.corrida.vImprimiuEtiqueta = true;
    try {
        std::optional<db::Query> origem;
        if (t.corrida.ultimaEtiqueta) {
            origem.emplace(abreReimpressao(t, false));
            if (origem->eof()) {
                char data[16];
                std::snprintf(data, sizeof data, "%02d/%02d/%04d", t.dataAbate.day(),
                              t.dataAbate.month(), t.dataAbate.year());
                // An empty day gets a notice and false rather than an exception, so falhou does
                // not run and the cached layouts stay.
                avisa(t, std::string("Atenção! Nenhum Animal localizado para esta Data de Abate ") +
                             data + "!");
                return false;
            }
            // Read only after the eof test above, since an empty result has no row to take the
            // flag from.
            if (numeroOuZero(origem->value("imprimir_etiqueta_couro")) == 0) {
                avisa(t, "Atenção! Animal sequência " + origem->value("sequencia_abate").toText() +
                             " não pertence a um Lote com Impressão de Etiqueta do Couro Ativa!");
                return false;
            }
        } else if (t.corrida.segundaVia) {
            origem.emplace(abreReimpressao(t, true));
            if (origem->eof()) {
                t.dialogs.warning(std::string(kNaoEncontrada) + ": sequência " +
                                  t.tela["edtSequenciaAbate"].text);
                return false;
            }
            // A null flag counts as 0 here too.
            if (numeroOuZero(origem->value("imprimir_etiqueta_couro")) == 0) {
                avisa(t, "Atenção! Animal sequência " + t.tela["edtSequenciaAbate"].text +
                             " não pertence a um Lote com Impressão de Etiqueta do Couro Ativa!");
                return false;
            }
        }
        // The hide label has its own layout, flags and printer port, so the two labels can go to
        // different printers.
        const Etiqueta e{
            t.Parametros.layout_etiqueta_couro, t.Parametros.layout_etiqueta_couro_ativo,
            t.Parametros.novo_layout_etiqueta_couro, t.Parametros.portaImpressoraCouro, true};
        imprime(t, e, fonteDe(t, origem ? &*origem : nullptr));
    } catch (const std::exception& erro) {
        falhou(t, erro);
        // The guard clears the flags as this leaves, after falhou has written its messages.
        throw;
    }
    return true;
}

}  // namespace etiquetas
