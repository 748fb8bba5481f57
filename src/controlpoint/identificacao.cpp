// Identification of the animal: the code dispatcher every reading goes through, the
// resolution of SISBOV parts and identification codes, the DIA look-up of the lot,
// duplicates, pre-slaughter motives and the badge.

#include <charconv>
#include <optional>

#include "connection/shared_routines.h"
#include "controlpoint/consultas_atributos.h"
#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "lookup/aviso.h"
#include "platform/sys/encoding.h"

namespace controlpoint {

using ui::cores::Neutra;
using ui::cores::Vermelho;
namespace teclas = ui::teclas;

namespace {

// The SISBOV part of a 14- or 16-digit DIA number, as the expression index holds it.
constexpr const char* kSisbov =
    "CASE LENGTH(D.NUMERO_DIA) WHEN 14 THEN SUBSTR(D.NUMERO_DIA, 8, 6) WHEN 16 THEN "
    "SUBSTR(D.NUMERO_DIA, 10, 6) END";

// Takes the undated purchase order first, else the latest slaughter date, and returns one DIA not
// yet in REGISTRO_ABATE. QTDE_DATA counts the DIAs with this SISBOV part that share that row's
// date, so a repeat on an older date does not make the reading ambiguous: one match on the 10th
// and two on the 9th give 1.
const std::string Q_14Digitos = std::string(R"(
SELECT Y.NUMERO_DIA,
       Y.QTDE_DATA
  FROM (SELECT X.NUMERO_DIA,
               X.DATA_ABATE,
               COUNT(*) OVER (PARTITION BY X.DATA_ABATE) QTDE_DATA
          FROM (SELECT D.NUMERO_DIA,
                       O.DATA_ABATE
                  FROM VELTA_PEC.DIA D
                  JOIN VELTA_PEC.GTA G ON G.ID_GTA = D.ID_GTA
                  JOIN VELTA_PEC.RECEBIMENTO_GADO R ON R.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO
                  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = R.ID_ORDEM_COMPRA_GADO
                 WHERE )") + kSisbov +
                                R"( = :SISBOV
                   AND NOT EXISTS (SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE RA WHERE RA.ID_DIA = D.ID_DIA)) X) Y
 ORDER BY Y.DATA_ABATE DESC NULLS FIRST
 LIMIT 1)";

// Fallback for a SISBOV part that Q_14Digitos did not find. It cuts positions 10 to 15 whatever
// the length of the number, while kSisbov is null for lengths other than 14 and 16. It is also
// tied to one slaughter date and company, and the order by ID_DIA makes the first row the same on
// each run.
constexpr const char* Q_SISBOV = R"(
SELECT D.NUMERO_DIA,
       SUBSTR(D.NUMERO_DIA, 10, 6) SISBOV,
       COUNT(D.NUMERO_DIA) OVER () QUANTIDADE
  FROM VELTA_PEC.DIA D
  JOIN VELTA_PEC.GTA G ON G.ID_GTA = D.ID_GTA
  JOIN VELTA_PEC.RECEBIMENTO_GADO R ON R.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO
  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = R.ID_ORDEM_COMPRA_GADO
 WHERE O.DATA_ABATE = :DATA_ABATE
   AND O.CODIGO_EMPRESA = :EMPRESA
   AND SUBSTR(D.NUMERO_DIA, 10, 6) = :SISBOV
   AND NOT EXISTS (SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE RA WHERE RA.ID_DIA = D.ID_DIA)
 ORDER BY D.ID_DIA)";

// Narrows a SISBOV part to the DIAs whose reception passed through the pens of the given lot. It
// has no date or company filter; the lot takes their place. ResolveIdentificacao asks it when
// Q_SISBOV returns more than one row.
constexpr const char* Q_SISBOVLote = R"(
SELECT D.NUMERO_DIA
  FROM VELTA_PEC.DIA D
  JOIN VELTA_PEC.GTA G ON G.ID_GTA = D.ID_GTA
 WHERE SUBSTR(D.NUMERO_DIA, 10, 6) = :SISBOV
   AND NOT EXISTS (SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE RA WHERE RA.ID_DIA = D.ID_DIA)
   AND EXISTS (SELECT 1
                 FROM VELTA_PEC.ITEM_RECEBIMENTO_GADO IT
                 JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                WHERE IT.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO
                  AND C.ID_LOTE_ABATE = :LOTE)
 ORDER BY D.ID_DIA)";

// The DIA of the lot: through the pens of its receptions, or through the GTA itself
// where the company registers GTAs per lot; with the age class of its months.
constexpr const char* Q_VerificaDia = R"(
SELECT X.*,
       (SELECT MIN(I.ID_IDADE)
          FROM VELTA_PEC.IDADE I
         WHERE TRUNC(X.IDADE_MESES) BETWEEN I.MESES_INICIO AND I.MESES_FIM) ID_FAIXA,
       (SELECT F.CODIGO_IDADE
          FROM VELTA_PEC.IDADE F
         WHERE F.ID_IDADE = (SELECT MIN(I.ID_IDADE)
                               FROM VELTA_PEC.IDADE I
                              WHERE TRUNC(X.IDADE_MESES) BETWEEN I.MESES_INICIO AND I.MESES_FIM)) CODIGO_FAIXA
  FROM (
SELECT D.ID_DIA,
       D.SEXO,
       COALESCE(D.IDADE_MESES, TRUNC(MONTHS_BETWEEN(SYSDATE, D.DATA_NASCIMENTO))) IDADE_MESES,
       D.ID_RACA,
       RC.DESCRICAO DESCRICAO_RACA
  FROM VELTA_PEC.DIA D
  JOIN VELTA_PEC.GTA G ON G.ID_GTA = D.ID_GTA
  JOIN VELTA_PEC.RECEBIMENTO_GADO R ON R.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO
  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = R.ID_ORDEM_COMPRA_GADO
  JOIN VELTA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
  LEFT JOIN VELTA_PEC.RACA RC ON RC.ID_RACA = D.ID_RACA
 WHERE (D.NUMERO_DIA = :DIA OR SUBSTR(D.NUMERO_DIA, 10, 6) = :DIA)
   AND COALESCE(P.CADASTRAR_GTA_LOTE_ABATE, 0) = 0
   AND EXISTS (SELECT 1
                 FROM VELTA_PEC.ITEM_RECEBIMENTO_GADO IT
                 JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                WHERE IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
                  AND C.ID_LOTE_ABATE = :LOTE)
UNION ALL
SELECT D.ID_DIA,
       D.SEXO,
       COALESCE(D.IDADE_MESES, TRUNC(MONTHS_BETWEEN(SYSDATE, D.DATA_NASCIMENTO))) IDADE_MESES,
       D.ID_RACA,
       RC.DESCRICAO DESCRICAO_RACA
  FROM VELTA_PEC.DIA D
  JOIN VELTA_PEC.GTA G ON G.ID_GTA = D.ID_GTA
  JOIN VELTA_PEC.RECEBIMENTO_GADO R ON R.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO
  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = R.ID_ORDEM_COMPRA_GADO
  JOIN VELTA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
  LEFT JOIN VELTA_PEC.RACA RC ON RC.ID_RACA = D.ID_RACA
 WHERE (D.NUMERO_DIA = :DIA OR SUBSTR(D.NUMERO_DIA, 10, 6) = :DIA)
   AND P.CADASTRAR_GTA_LOTE_ABATE = 1
   AND G.ID_LOTE_ABATE = :LOTE) X)";

// The inner join with IDADE drops a pen registration without an age class, while one without a
// breed is kept by the left join. The number matches whole or by its positions 10 to 15, as in
// Q_VerificaDia.
constexpr const char* Q_VerificaDiaCurral = R"(
SELECT D.ID_DIA,
       RC.SEXO,
       I.CODIGO_IDADE,
       COALESCE(RC.IDADE_MESES, TRUNC(MONTHS_BETWEEN(SYSDATE, D.DATA_NASCIMENTO))) IDADE_MESES,
       RC.ID_RACA,
       RC.ID_IDADE,
       R.DESCRICAO DESCRICAO_RACA
  FROM VELTA_PEC.REGISTRO_CURRAL RC
  JOIN VELTA_PEC.DIA D ON D.ID_DIA = RC.ID_DIA
  JOIN VELTA_PEC.IDADE I ON I.ID_IDADE = RC.ID_IDADE
  LEFT JOIN VELTA_PEC.RACA R ON R.ID_RACA = RC.ID_RACA
 WHERE RC.ID_LOTE_ABATE = :LOTE
   AND (D.NUMERO_DIA = :DIA OR SUBSTR(D.NUMERO_DIA, 10, 6) = :DIA))";

// Duplicates: a DIA once per slaughter date, an ear tag once per date and lot. The
// lot's identification codes never count, whether the destination lists them or the
// lot uses the standard ones.
constexpr const char* Q_RegistroAbateDia = R"(
SELECT R.ID_REGISTRO_ABATE,
       R.SEQUENCIA_ABATE,
       R.DATA_INCLUSAO,
       COUNT(*) OVER () QUANTIDADE
  FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.DATA_ABATE = :DATA_ABATE
   AND R.ID_DIA = :ID_DIA)";

constexpr const char* Q_RegistroAbateBrinco = R"(
SELECT R.ID_REGISTRO_ABATE,
       R.SEQUENCIA_ABATE,
       R.DATA_INCLUSAO,
       COUNT(*) OVER () QUANTIDADE
  FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.DATA_ABATE = :DATA_ABATE
   AND R.ID_LOTE_ABATE = :ID_LOTE_ABATE
   AND R.NUMERO_BRINCO = :NUMERO_BRINCO
   AND R.NUMERO_BRINCO NOT IN (:SIGLA_NR, :SIGLA_SB, :SIGLA_SB_EX)
   AND NOT EXISTS (SELECT 1
                     FROM VELTA_PEC.V_SIGLA_IDENT_RASTREABILIDADE V
                     JOIN VELTA_PEC.LOTE_ABATE L ON V.ID_DESTINO_PROCEDENCIA = L.ID_DESTINO_ABATE
                    WHERE L.ID_LOTE_ABATE = R.ID_LOTE_ABATE
                      AND V.IDENTIFICACAO_SIGLA = R.NUMERO_BRINCO))";

// A badge is tested against the whole slaughter date, with no regard to the lot. The parameter
// named BRINCO carries the badge number.
constexpr const char* Q_VerificaCracha =
    "SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE R WHERE R.CRACHA = :BRINCO AND R.DATA_ABATE = :DATA";

// Pre-slaughter motives of the DIA (and of its GTA when that GTA came into the lot's
// pens) that the destination counts as disqualifying.
constexpr const char* Q_Desclassificacao = R"(
SELECT DISTINCT
       X.MOTIVO,
       SUBSTR(WM_CONCAT(X.MOTIVO) OVER (), 1, 40) MOTIVOS_AB,
       SUBSTR(WM_CONCAT(X.DESCRICAO) OVER (), 1, 100) DESCRICAO,
       X.RESULTADO_CLASSIFICACAO,
       COUNT(1) OVER () QTDE_LINHAS
  FROM (SELECT H.MOTIVO_DESCLASSIFICACAO MOTIVO,
               H.RESULTADO_CLASSIFICACAO,
               M.DESCRICAO
          FROM VELTA_PEC.DIA D
          JOIN VELTA_PEC.GTA G ON G.ID_GTA = D.ID_GTA
          JOIN VELTA_PEC.HISTORICO_ANOMALIA_GTA H ON H.ID_GTA = G.ID_GTA
          JOIN VELTA_PEC.MOTIVO_DESCLASSIFICACAO M ON M.SIGLA = H.MOTIVO_DESCLASSIFICACAO
         WHERE D.ID_DIA = :DIA
           AND G.DESCLASSIFICADO = 1
           AND EXISTS (SELECT 1
                         FROM VELTA_PEC.ITEM_RECEBIMENTO_GADO IT
                         JOIN VELTA_PEC.LOTE_ABATE_CURRAL C
                           ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                        WHERE IT.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO
                          AND C.ID_LOTE_ABATE = :ID_LOTE_ABATE)
           AND EXISTS (SELECT 1
                         FROM VELTA_PEC.DESTINO_ABATE_MOTIVO DM
                         JOIN VELTA_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = DM.ID_DESTINO_ABATE
                        WHERE DA.SIGLA = :SIGLA_DESTINO
                          AND DM.MOTIVO_DESCLASSIFICACAO = H.MOTIVO_DESCLASSIFICACAO
                          AND DM.DESCLASSIFICA = 1)
        UNION ALL
        SELECT H.MOTIVO_DESCLASSIFICACAO MOTIVO,
               H.RESULTADO_CLASSIFICACAO,
               M.DESCRICAO
          FROM VELTA_PEC.DIA D
          JOIN VELTA_PEC.HISTORICO_ANOMALIA_DIA H ON H.ID_DIA = D.ID_DIA
          JOIN VELTA_PEC.MOTIVO_DESCLASSIFICACAO M ON M.SIGLA = H.MOTIVO_DESCLASSIFICACAO
         WHERE D.ID_DIA = :DIA
           AND D.DESCLASSIFICADO = 1
           AND EXISTS (SELECT 1
                         FROM VELTA_PEC.DESTINO_ABATE_MOTIVO DM
                         JOIN VELTA_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = DM.ID_DESTINO_ABATE
                        WHERE DA.SIGLA = :SIGLA_DESTINO
                          AND DM.MOTIVO_DESCLASSIFICACAO = H.MOTIVO_DESCLASSIFICACAO
                          AND DM.DESCLASSIFICA = 1)) X
 ORDER BY X.MOTIVO)";

// IdentificaBrinco sends this statement ahead and BuscaDia opens it, so both must be built here to
// have the same text and the same values.
db::Query ConsultaDia(db::Connection& c, const std::string& numero, double lote) {
    db::Query dia(c, Q_VerificaDia);
    dia.param("LOTE").setFloat(lote);
    dia.param("DIA").setText(numero);
    return dia;
}

// Shared by the prefetch in IdentificaBrinco and the read in AplicaRegistroCurral; a change to the
// parameters then reaches both.
db::Query ConsultaCurral(db::Connection& c, const std::string& numero, double lote) {
    db::Query curral(c, Q_VerificaDiaCurral);
    curral.param("LOTE").setFloat(lote);
    curral.param("DIA").setText(numero);
    return curral;
}

// The id must not be null: both callers get here only after BuscaDia has found the DIA.
db::Query ConsultaDiaGravado(db::Connection& c, const db::DateTime& dia, const Value& idDIA) {
    db::Query duplicado(c, Q_RegistroAbateDia);
    duplicado.param("DATA_ABATE").setDate(dia);
    duplicado.param("ID_DIA").setFloat(idDIA.toDouble());
    return duplicado;
}

// The lot restricts only the motives that come from the GTA; those recorded on the DIA itself
// count in whatever pen it stood. The destination is matched by its SIGLA, not by its id.
db::Query ConsultaMotivos(db::Connection& c, const Value& idDIA, const Value& destino,
                          double lote) {
    db::Query motivos(c, Q_Desclassificacao);
    motivos.param("DIA").setFloat(idDIA.toDouble());
    motivos.param("SIGLA_DESTINO").setText(destino.toText());
    motivos.param("ID_LOTE_ABATE").setFloat(lote);
    return motivos;
}

// Whether the reading reads the species its DIA's age class allows (the species list is
// shown, and the DIA gives a class).
bool LeEspeciesDaIdade(const TParametros& p, const TRegistroAbate& r) {
    // IdentificaBrinco uses this to decide on the prefetch and BuscaFaixaDoDia to decide on the
    // read, so the two stay in step. Months and class are tested apart because months that fall in
    // no range of IDADE give a null ID_FAIXA.
    return igual(p.informa_genero_primeiro_ponto, 1) && !r.DIA.idade.meses.isNull() &&
           !r.DIA.idade.idFaixa.isNull();
}

// What was read ahead for one reading is not kept past it.
struct LeituraAntecipada {
    db::Connection& c;
    // As a destructor it also runs when a step of IdentificaBrinco throws, so rows read for one
    // tag are not left over for the next.
    ~LeituraAntecipada() { c.forgetPrefetched(); }
};

// The number of an attribute code ("S1", "I03", "R12"): digits only. A fraction, an
// exponent or anything else is no code ("I2.5", "S1.9", "I1e300").
std::optional<long long> numeroDoCodigo(const std::string& resto) {
    // Nine digits at most, so the value stays below one billion. "03" gives 3, so "I03" and "I3"
    // are the same code.
    const std::string texto = aparado(resto);
    if (texto.empty() || texto.size() > 9) return std::nullopt;
    long long n = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // must be compared: "2.5" stops at the point and is refused. It also accepts a minus sign,
    // hence the separate test of the first character.
    if (erro != std::errc() || fim != texto.data() + texto.size() || texto[0] == '-')
        return std::nullopt;
    return n;
}

// The codes a reader sends for the keys.
constexpr std::pair<const char*, int> kCodigosDeAtalho[] = {
    {"900000", teclas::F12}, {"F11", teclas::F11}, {"F1", teclas::F1}, {"F2", teclas::F2},
    {"F3", teclas::F3},      {"F4", teclas::F4},   {"F5", teclas::F5}, {"F6", teclas::F6},
    {"F7", teclas::F7},      {"F8", teclas::F8},   {"F9", teclas::F9},
};

// "Gravado às 10:42 com a seq. 12 – …": when and with which sequence a tag read again
// was stored.
std::string DescreveGravacao(const db::Query& d) {
    // The query must stand on a row. A stored date without a time of day leaves the hour out of
    // the sentence and keeps the sequence.
    const auto hora = db::DateTime::parse(d.value("DATA_INCLUSAO").toText());
    char texto[64];
    if (hora && hora->hasTime())
        std::snprintf(texto, sizeof texto, "às %02d:%02d ", hora->hour(), hora->minute());
    else
        texto[0] = 0;
    return std::string("Gravado ") + texto + "com a seq. " + d.value("SEQUENCIA_ABATE").toText() +
           " – leia o próximo brinco (F2)";
}

}  // namespace

// Compares the whole text, so it relies on ResolveIdentificacao having cut a longer reading such
// as "SB 123" down to the bare code. An empty number would match a code that is not configured;
// the callers here turn empty text away first.
bool TF_PontoControleRastreabilidade1::EhSigla(const std::string& numero) const {
    const auto& s = SiglaRastreabilidade;
    return numero == s.NR || numero == s.SB || numero == s.SB_EX;
}

// Conversion comes first, so that the later steps work on UTF-8. The control filter compares as
// unsigned char because the bytes of accented letters are above 0x7F: as signed values they would
// be negative, fall below the space and be erased. A tab inside a reading goes too, so "12", tab,
// "34" becomes "1234".
std::string TextoDaLeitura(const std::string& leitura) {
    // Bytes that are not UTF-8 come from a reader in the station's code page.
    std::string texto = sys::isValidUtf8(leitura) ? leitura : sys::ansiToUtf8(leitura);
    texto = aparado(texto);
    // Control characters inside a reading are noise of the line: they go, so both
    // engines see the same text (one would cut it at a NUL, the other keep it).
    std::erase_if(texto, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; });
    return texto;
}

// The text is tried as a key code, then as a field code, and is an animal or badge number only if
// neither took it. The order matters: "900000" has six characters and would otherwise be searched
// as a SISBOV part. An exception from a step leaves before the fields and the confirm button are
// refreshed.
void TF_PontoControleRastreabilidade1::ProcessaLeitura(const std::string& leitura) {
    // Another animal is not read while one's registration is unknown.
    if (RecusaSePendente()) return;
    tela["lblMensagem"].text = "";
    tela["lblMensagemTecnica"].text = "";
    FimDaDigitacaoDescartada();
    const std::string texto = TextoDaLeitura(leitura);
    if (!LeAtalho(texto) && !LeCodigoDeCampo(texto)) LeIdentificacao(texto);
    MantemCorMensagem cor(*this);
    DesativaCampos();
    AtualizaCoresAnomalias();
    AtualizaBotaoConfirma();
}

// The step is stored before ExecutaAtalho is called. AplicaRegistroCurral calls ExecutaAtalho
// directly instead and so keeps the step already in force.
void TF_PontoControleRastreabilidade1::AcionaAtalho(int passo) {
    operacaoTela.atalhoAcionado = passo;
    ExecutaAtalho();
}

// The whole text must be equal, in upper case, so "F1" cannot swallow "F11" and the order of the
// table does not matter.
bool TF_PontoControleRastreabilidade1::LeAtalho(const std::string& texto) {
    for (const auto& [codigo, passo] : kCodigosDeAtalho) {
        if (texto == codigo) {
            AcionaAtalho(passo);
            return true;
        }
    }
    return false;
}

// A text with a known prefix counts as handled even when its number is bad: "I2.5" opens the age
// step, leaves the field's text as the step left it, validates it and returns true. It therefore
// never reaches LeIdentificacao as an animal number. False means that no prefix matched.
bool TF_PontoControleRastreabilidade1::LeCodigoDeCampo(const std::string& texto) {
    const std::string resto = texto.size() > 1 ? texto.substr(1) : "";
    // "SB" begins an identification code, so "SB 123" must pass on to LeIdentificacao while "S1"
    // is a sex code. A lone "S" opens the sex step without a value.
    if (!texto.empty() && texto[0] == 'S' && (texto.size() < 2 || texto[1] != 'B')) {
        AcionaAtalho(teclas::F5);
        // 1 writes M and 2 writes F; another number writes nothing, and ValidaSexo then judges
        // what the field holds.
        if (const auto n = numeroDoCodigo(resto)) {
            if (*n == 1)
                tela["edtSexo"].text = "M";
            else if (*n == 2)
                tela["edtSexo"].text = "F";
        }
        ValidaSexo();
    } else if (!texto.empty() && texto[0] == 'I') {
        AcionaAtalho(teclas::F6);
        // Writing the number back drops leading zeros: "I03" puts "3" in the field.
        if (const auto n = numeroDoCodigo(resto)) tela["edtIdade"].text = std::to_string(*n);
        ValidaIdade();
    } else if (!texto.empty() && texto[0] == 'R') {
        AcionaAtalho(teclas::F7);
        if (const auto n = numeroDoCodigo(resto)) {
            // The reader sends CODIGO_RACA but the combo is keyed by ID_RACA, so the row is
            // located first and its id taken from it. The T, Q and G codes carry the id itself and
            // need no such step.
            if (CDS_Raca.active() && CDS_Raca.locate("CODIGO_RACA", Value(*n)))
                DefineChave("dblkRaca", CDS_Raca.value("ID_RACA"));
        }
        ValidaRaca();
    } else if (!texto.empty() && texto[0] == 'T') {
        AcionaAtalho(teclas::F1);
        if (const auto n = numeroDoCodigo(resto)) {
            if (CDS_Tipificacao.active() &&
                CDS_Tipificacao.locate("ID_TIPIFICACAO_CARCACA", Value(*n)))
                DefineChave("DBLkTipificacao", Value(*n));
        }
        AtualizaTipificacao();
    } else if (!texto.empty() && texto[0] == 'Q') {
        AcionaAtalho(teclas::F11);
        if (const auto n = numeroDoCodigo(resto)) {
            if (CDS_Qualidade.active() && CDS_Qualidade.locate("ID_QUALIDADE_CARCACA", Value(*n)))
                DefineChave("DBLkQualidade", Value(*n));
        }
        AtualizaQualidade();
    } else if (!texto.empty() && texto[0] == 'G') {
        // The species list is loaded before the step opens and before the code is looked up in
        // CDS_Genero; the breed, T and Q branches look in lists loaded elsewhere.
        CarregaGeneros();
        AcionaAtalho(teclas::F9);
        if (const auto n = numeroDoCodigo(resto)) {
            if (CDS_Genero.active() && CDS_Genero.locate("ID_ESPECIE_GADO", Value(*n)))
                DefineChave("DBLkGenero", Value(*n));
        }
        AtualizaEspecie();
    } else if (texto.starts_with("DM")) {
        AcionaAtalho(teclas::F8);
        // The rest goes on as text, not through numeroDoCodigo, so a motive may contain letters.
        MotivoLido(texto.substr(2));
    } else if (texto.starts_with("BC")) {
        // The prefix says that this is a tag, so it is taken whatever field was waiting. It goes
        // straight to LerBrinco without ResolveIdentificacao: a six-digit number is not expanded
        // and a 15-digit one gets no leading zero.
        AcionaAtalho(teclas::F2);
        const std::string numero = texto.substr(2);
        tela["edtBrinco"].text = numero;
        LerBrinco(numero);
        ProximoCampo();
    } else {
        return false;
    }
    return true;
}

// The waiting step alone decides what a plain number is: a tag at F2, a badge at F4. At another
// step it is refused aloud, so that a second animal cannot replace the one still being filled in.
void TF_PontoControleRastreabilidade1::LeIdentificacao(const std::string& texto) {
    TOperacao& op = operacaoTela;
    const std::string resultado = ResolveIdentificacao(texto);
    if (aparado(resultado).empty()) return;
    if (op.atalhoAcionado == teclas::F2) {
        tela["edtBrinco"].text = resultado;
        LerBrinco(resultado);
        ProximoCampo();
    } else if (op.atalhoAcionado == teclas::F4) {
        tela["edtCracha"].text = resultado;
        LerCracha(resultado);
        // A refused badge leaves leuCracha false, and the step stays as LerCracha set it.
        if (op.leuCracha) op.atalhoAcionado = teclas::F5;
    } else {
        // Read while another field waits: not taken, and not lost unseen.
        const std::string recusa = "Leitura " + resultado +
                                   " descartada: o animal lido ainda não foi gravado – "
                                   "tecle F2 para ler outro brinco";
        servicos_.dialogs.beep();
        MensagemTecnica(recusa, Vermelho, 11);
        RegistraMensagens();
    }
}

// Does nothing after a refused tag, so the station keeps waiting for one. After an accepted tag,
// and with pontoLeituraCracha at 1, method "C" without a badge yet leads to F4; another method, or
// a badge already read, leads to F5.
void TF_PontoControleRastreabilidade1::ProximoCampo() {
    const TOperacao& op = operacaoTela;
    if (!op.leuBrinco || !igual(Parametros.pontoLeituraCracha, 1)) return;
    const bool cracha = igual(Parametros.metodoIdentificaAnimalAbate, "C");
    operacaoTela.atalhoAcionado = (!cracha || op.leuCracha) ? teclas::F5 : teclas::F4;
}

// Outside the tag step the text is only trimmed, so a six-digit badge is not mistaken for a SISBOV
// part. For a tag, the identification codes are tested first, then the six-character search, and
// the padding comes last.
std::string TF_PontoControleRastreabilidade1::ResolveIdentificacao(const std::string& texto) {
    std::string resultado = aparado(texto);
    if (operacaoTela.atalhoAcionado != teclas::F2) return resultado;
    const auto& s = SiglaRastreabilidade;
    // The space is part of the test: "SB 123" gives the code, while a bare "SB" goes on to the
    // tests below.
    if (resultado.starts_with("SB ")) return s.SB;
    // The reading is cut to five characters here and to two for NR, so a longer reading matches
    // only if the configured code has exactly that length. The emptiness tests keep a code that is
    // not configured out of the comparison.
    if (!s.SB_EX.empty() && resultado.substr(0, 5) == s.SB_EX) return s.SB_EX;
    if (!s.NR.empty() && resultado.substr(0, 2) == s.NR) return s.NR;
    if (resultado.size() == 6) {
        db::Query quatorze(servicos_.db, Q_14Digitos);
        quatorze.param("SISBOV").setText(resultado);
        quatorze.open();
        if (!quatorze.eof()) {
            // Several open DIAs on the chosen date share this part, and nothing here can tell
            // which animal it is. The operator is told and the exception ends the reading before
            // LerBrinco touches the animal on screen.
            if (quatorze.value("QTDE_DATA").toInt() > 1) {
                lookup::MostraAviso(servicos_.dialogs, mensagens::MaisDeUmBrinco, 15, false);
                throw LeituraAbandonada{};
            }
            resultado = quatorze.value("NUMERO_DIA").toText();
        } else {
            db::Query sisbov(servicos_.db, Q_SISBOV);
            sisbov.param("DATA_ABATE").setDate(dataAbate_);
            sisbov.param("EMPRESA").setFloat(numeroOuZero(Parametros.defaultCompany));
            sisbov.param("SISBOV").setText(resultado);
            sisbov.open();
            if (!sisbov.eof()) {
                const std::string primeiro = sisbov.value("NUMERO_DIA").toText();
                const std::int64_t quantidade = sisbov.value("QUANTIDADE").toInt();
                std::string escolhido = primeiro;
                // With two or more matches on the day, the first one belonging to the current lot
                // wins; if the lot has none, the lowest ID_DIA of the day stands. No notice is
                // shown in this case. If nothing was found at all, the six characters go on as
                // they were read.
                if (quantidade > 1) {
                    db::Query lote(servicos_.db, Q_SISBOVLote);
                    lote.param("LOTE").setFloat(numeroOuZero(RegistroAbate.idLoteAbate));
                    lote.param("SISBOV").setText(resultado);
                    lote.open();
                    if (!lote.eof()) escolhido = lote.value("NUMERO_DIA").toText();
                }
                resultado = escolhido;
            }
        }
    }
    // The leading zero brings a 15-character number to the 16-digit layout, in which positions 10
    // to 15 hold the SISBOV part. Unpadded, that part would sit at 9 to 14 and the SUBSTR of the
    // queries would miss it.
    if (resultado.size() == 15) resultado = "0" + resultado;
    return resultado;
}

// Clears the last animal, then tests in turn that a lot is selected, that it is still open and
// that there is a number, before it asks the database. Refusals end in a message and an event, not
// an exception; a failed check is rethrown to the caller.
void TF_PontoControleRastreabilidade1::LerBrinco(const std::string& numero) {
    LimpaDadosAnimal();
    tela["pnlAguardandoBrinco"].visible = false;
    TOperacao& op = operacaoTela;
    const double lote = numeroOuZero(RegistroAbate.idLoteAbate);
    const std::string numeroAparado = aparado(numero);
    brincoNaoAceito_.clear();
    // A new animal: the last one's result gives way, and one read and never stored is said.
    AvisaNaoGravado(numeroAparado);
    MostraResultado(Banda::Nenhum);
    // When and with which sequence a tag read again was stored.
    std::optional<std::string> jaGravado;
    // The lot comes first because the DIA, the pen registration and the check of tags without a
    // DIA are all searched within it.
    if (!op.selecionouLoteAbate) {
        Mensagem(mensagens::SelecioneLoteBrinco, Vermelho);
        statusEstacao_.Evento("RECUSA", "LEITURA", mensagens::SelecioneLoteBrinco, numeroAparado,
                              dataAbate_);
    } else if (LoteEncerrado()) {
        Mensagem(mensagens::LoteEsgotado, Vermelho);
        statusEstacao_.Evento("RECUSA", "LEITURA", mensagens::LoteEsgotado, numeroAparado,
                              dataAbate_);
    } else if (numeroAparado == "?" || numeroAparado.empty()) {
        // Nothing was read, so this only asks for a number and records no refusal.
        op.atalhoAcionado = teclas::F2;
        Mensagem(mensagens::InformeNumeroBrinco, Neutra);
    } else {
        try {
            jaGravado = IdentificaBrinco(numero, lote);
        } catch (const LeituraAbandonada&) {
            // Must stand before the catch-all, which would report the tag as not checked and blank
            // the field.
            throw;
        } catch (...) {
            // Not checked: the tag must not stand in the field for the next reading, where
            // an Enter would take it as the animal at hand.
            op.leuBrinco = false;
            RegistroAbate.numeroBrinco = Value();
            tela["edtBrinco"].text = "?";
            // The operator's line carries only the end of the number; leituraNaoConferida_ adds
            // the full one, since the field that showed it has just been overwritten with "?".
            brincoNaoAceito_ =
                "Brinco " + FimDoBrinco(numeroAparado) + " não conferido – leia de novo";
            leituraNaoConferida_ = brincoNaoAceito_ + " (brinco " + numeroAparado + ")";
            statusEstacao_.Evento("RECUSA", "LEITURA", brincoNaoAceito_, numeroAparado, dataAbate_);
            throw;
        }
    }
    if (!jaGravado && op.leuBrinco) AvisaMantidos();
    // A tag already stored takes precedence over an accepted one: it empties the screen and counts
    // as refused, with the time and sequence of its storing as the reason.
    if (jaGravado) {
        MostraJaGravado(*jaGravado);
        brincoNaoAceito_ = "Brinco " + FimDoBrinco(numeroAparado) + " já foi lido: " + *jaGravado;
        statusEstacao_.Evento("RECUSA", "LEITURA", brincoNaoAceito_, numeroAparado, dataAbate_);
    } else if (op.leuBrinco) {
        // Set only for an accepted tag, and after AvisaNaoGravado has run above, which still
        // needed the previous animal's number.
        brincoNaoGravado_ = numeroAparado;
    }
    AtualizaCoresAnomalias();
    AtualizaBotaoConfirma();
    BuscaLinhaAbate();
}

// Runs the steps in a fixed order: find the DIA, load its age class, copy its data, look for a
// duplicate, then let the pen registration override. Returns the description of the earlier
// storing, or nullopt when the tag is new; RecusaJaGravado sets leuBrinco to match.
std::optional<std::string> TF_PontoControleRastreabilidade1::IdentificaBrinco(
    const std::string& numero, double lote) {
    TRegistroAbate& r = RegistroAbate;
    db::Connection& c = servicos_.db;
    const LeituraAntecipada antecipada{c};
    // The last animal's species list must go before BuscaFaixaDoDia stores the one for this DIA.
    EsqueceEspeciesDaIdade(DadosLote().consultas);
    // Each step below asks for its own rows; the reads that depend on nothing else go
    // out together first, those that need the DIA's id together next.
    c.prefetch(
        {ConsultaDia(c, numero, lote).statement(), ConsultaCurral(c, numero, lote).statement()});
    BuscaDia(numero, lote);
    if (!r.DIA.idDIA.isNull()) {
        std::vector<db::Statement> leituras{
            ConsultaDiaGravado(c, dataAbate_, r.DIA.idDIA).statement(),
            ConsultaMotivos(c, r.DIA.idDIA, r.destino.siglaDestinoAbate, lote).statement()};
        if (LeEspeciesDaIdade(Parametros, r))
            leituras.push_back(ConsultaEspeciesDaIdade(c, r.DIA.idade.idFaixa).statement());
        c.prefetch(std::move(leituras));
    }
    if (!r.DIA.idade.meses.isNull()) BuscaFaixaDoDia();
    r.numeroBrinco = Value(numero);
    // An identification code does not stand for one particular animal, so the attributes of a
    // document are not taken over for it.
    if (!EhSigla(numero)) CopiaDadosDoDia();
    std::optional<std::string> jaGravado;
    // With a DIA the duplicate is sought by its id across the slaughter date; without one, by the
    // tag text within the lot.
    if (!r.DIA.idDIA.isNull())
        jaGravado = ConfereDiaGravado(lote);
    else
        jaGravado = ConfereBrincoGravado(numero, lote);
    // Must follow CopiaDadosDoDia, which would otherwise overwrite the pen's values with those of
    // the document. The validations come after it, so they see the final values.
    AplicaRegistroCurral(numero, lote);
    ValidaSexo();
    AtualizaEspecie();
    return jaGravado;
}

// Uses the first row. When there is none, the id is set to null, and that null is what sends
// IdentificaBrinco to ConfereBrincoGravado and skips the second prefetch.
void TF_PontoControleRastreabilidade1::BuscaDia(const std::string& numero, double lote) {
    TRegistroAbate& r = RegistroAbate;
    db::Query dia = ConsultaDia(servicos_.db, numero, lote);
    dia.open();
    if (!dia.eof()) {
        r.DIA.idDIA = dia.value("ID_DIA");
        r.DIA.sexo.value = dia.value("SEXO");
        r.DIA.idade.meses = dia.value("IDADE_MESES");
        // The age class its months fall in, read with it (BuscaFaixaDoDia's).
        if (!r.DIA.idade.meses.isNull()) {
            r.DIA.idade.idFaixa = dia.value("ID_FAIXA");
            r.DIA.idade.codigoFaixa = dia.value("CODIGO_FAIXA");
        }
        r.DIA.Raca.idRaca = dia.value("ID_RACA");
        r.DIA.Raca.descricao = dia.value("DESCRICAO_RACA");
    } else {
        r.DIA.idDIA = r.DIA.sexo.value = r.DIA.idade.meses = Value();
        r.DIA.Raca = TRaca{};
    }
}

void TF_PontoControleRastreabilidade1::BuscaFaixaDoDia() {
    // The class itself came with the DIA (BuscaDia).
    TRegistroAbate& r = RegistroAbate;
    // The permitted species are cleared and reloaded for this class before CarregaGeneros is
    // called again, so nothing permitted for the last animal carries over.
    LimpaGenerosPermitidos();
    CarregaGenerosPermitidos(r.DIA.idade.idFaixa, Value(0));
    CarregaGeneros();
    // The species the class allows, for the choice of one that comes next.
    if (LeEspeciesDaIdade(Parametros, r)) {
        db::Query q = ConsultaEspeciesDaIdade(servicos_.db, r.DIA.idade.idFaixa);
        q.open();
        // Stored under a key made from the class id, in the lot's queries that IdentificaBrinco
        // clears at the next tag.
        DadosLote().consultas.emplace(ChaveEspeciesDaIdade(r.DIA.idade.idFaixa), q.copy());
    }
}

void TF_PontoControleRastreabilidade1::CopiaDadosDoDia() {
    TRegistroAbate& r = RegistroAbate;
    r.sexo = r.DIA.sexo;
    r.idade.idFaixa = r.DIA.idade.idFaixa;
    r.idade.codigoFaixa = r.DIA.idade.codigoFaixa;
    r.idade.meses = r.DIA.idade.meses;
    r.raca.idRaca = r.DIA.Raca.idRaca;
    r.raca.descricao = r.DIA.Raca.descricao;
    tela["edtIdade"].text = r.idade.codigoFaixa.toText();
    tela["lblDescricaoIdadeMeses"].text = r.idade.meses.toText();
    tela["edtSexo"].text = r.sexo.value.toText();
    DefineChave("dblkRaca", r.raca.idRaca);
    DefineChave("DBLkGenero", r.especie.idEspecieGado);
}

// Expects an opened query and sets leuBrinco both ways: true when no earlier record exists, false
// when one does. The two duplicate checks share it, so a tag is accepted or refused by the same
// rule.
std::optional<std::string> TF_PontoControleRastreabilidade1::RecusaJaGravado(
    const db::Query& duplicado) {
    operacaoTela.leuBrinco = duplicado.eof();
    if (duplicado.eof()) return std::nullopt;
    Mensagem(mensagens::BrincoJaLido, Vermelho);
    return DescreveGravacao(duplicado);
}

// The motives are loaded only for a new animal; a duplicate returns first and keeps its refusal
// message on screen.
std::optional<std::string> TF_PontoControleRastreabilidade1::ConfereDiaGravado(double lote) {
    db::Query duplicado = ConsultaDiaGravado(servicos_.db, dataAbate_, RegistroAbate.DIA.idDIA);
    duplicado.open();
    if (auto jaGravado = RecusaJaGravado(duplicado)) return jaGravado;
    CarregaMotivosPreAbate(lote);
    return std::nullopt;
}

void TF_PontoControleRastreabilidade1::CarregaMotivosPreAbate(double lote) {
    TRegistroAbate& r = RegistroAbate;
    db::Query motivos =
        ConsultaMotivos(servicos_.db, r.DIA.idDIA, r.destino.siglaDestinoAbate, lote);
    motivos.open();
    if (motivos.eof()) {
        Mensagem(mensagens::BrincoOk, Neutra);
        camposDoBrincoOk_.reset();
        return;
    }
    // The query joins the descriptions of all its rows into each row, up to 100 characters, so the
    // first row is enough for the message.
    Mensagem(motivos.value("DESCRICAO").toText(), Vermelho);
    r.anomalias.desclassificadoPreAbate = true;
    const std::int64_t linhas = motivos.value("QTDE_LINHAS").toInt();
    r.anomalias.preAbate.assign(static_cast<std::size_t>(std::max<std::int64_t>(linhas, 0)), {});
    std::size_t i = 0;
    // The loop ends at the rows or at the slots reserved from QTDE_LINHAS, whichever runs out
    // first, so it cannot write past the vector.
    for (motivos.first(); !motivos.eof() && i < r.anomalias.preAbate.size(); motivos.next(), ++i) {
        r.anomalias.preAbate[i].siglaMotivo = motivos.value("MOTIVO").toText();
        r.anomalias.preAbate[i].resultadoClassificacao =
            motivos.value("RESULTADO_CLASSIFICACAO").toText();
    }
}

// A tag without a DIA is not refused for that: if it is no duplicate, leuBrinco is true and the
// message only says what was found.
std::optional<std::string> TF_PontoControleRastreabilidade1::ConfereBrincoGravado(
    const std::string& numero, double lote) {
    const db::DateTime dia = dataAbate_;
    TAnomalia& a = RegistroAbate.anomalias;
    // Without a document there is nothing to support sex, age or breed, so all four start as
    // disqualified. This is set before the duplicate check and does not depend on its result.
    a.DIA.desclassificado = a.sexo.desclassificado = a.idade.desclassificado =
        a.raca.desclassificado = true;
    db::Query duplicado(servicos_.db, Q_RegistroAbateBrinco);
    duplicado.param("DATA_ABATE").setDate(dia);
    duplicado.param("ID_LOTE_ABATE").setFloat(lote);
    duplicado.param("NUMERO_BRINCO").setText(numero);
    duplicado.param("SIGLA_NR").setText(SiglaRastreabilidade.NR);
    duplicado.param("SIGLA_SB").setText(SiglaRastreabilidade.SB);
    duplicado.param("SIGLA_SB_EX").setText(SiglaRastreabilidade.SB_EX);
    duplicado.open();
    if (auto jaGravado = RecusaJaGravado(duplicado)) return jaGravado;
    const auto& s = SiglaRastreabilidade;
    if (numero == s.SB_EX)
        Mensagem(mensagens::SemBrincoExportavel, Neutra);
    else if (numero == s.SB)
        Mensagem(mensagens::SemBrinco, Neutra);
    else if (numero == s.NR)
        Mensagem(mensagens::NaoRastreado, Neutra);
    else
        tela["lblMensagem"].text = mensagens::DiaNaoLocalizado;
    return std::nullopt;
}

void TF_PontoControleRastreabilidade1::AplicaRegistroCurral(const std::string& numero,
                                                            double lote) {
    TRegistroAbate& r = RegistroAbate;
    // What the pen registration of an earlier station says wins over the document.
    db::Query curral = ConsultaCurral(servicos_.db, numero, lote);
    curral.open();
    if (curral.eof()) return;
    MantemCorMensagem cor(*this);
    // Only a value that differs from the document is written. The sex is not validated here, as
    // the age and breed are, because IdentificaBrinco calls ValidaSexo right afterwards.
    if (curral.value("SEXO") != r.DIA.sexo.value) {
        tela["edtSexo"].text = curral.value("SEXO").toText();
        ExecutaAtalho();
    }
    // The classes are compared by id, but the field takes the code, which ValidaIdade then reads.
    if (curral.value("ID_IDADE") != r.DIA.idade.idFaixa) {
        tela["edtIdade"].text = curral.value("CODIGO_IDADE").toText();
        ValidaIdade();
        ExecutaAtalho();
    }
    if (curral.value("ID_RACA") != r.DIA.Raca.idRaca) {
        DefineChave("dblkRaca", curral.value("ID_RACA"));
        ValidaRaca();
        ExecutaAtalho();
    }
}

void TF_PontoControleRastreabilidade1::MostraJaGravado(const std::string& quando) {
    // The tag's document data is not the current animal's: the fields are emptied and
    // the line says when the tag was stored.
    MantemCorMensagem cor(*this);
    LimpaDadosAnimal();
    LimpaCamposAnimal(true);
    tela["DBLkGenero"].itemIndex = -1;
    RegistroAbate.especie = TEspecieGado{};
    MensagemTecnica(quando, Vermelho, 11);
    // The next reading is then taken as another tag.
    operacaoTela.atalhoAcionado = teclas::F2;
    MostraResultado(Banda::NaoGravado);
}

// A badge needs an accepted tag before it; without one the station goes back to F2. Under method
// "E" the number is neither checked nor kept, and the station just moves on to F5 with leuCracha
// false.
void TF_PontoControleRastreabilidade1::LerCracha(const std::string& numero) {
    TOperacao& op = operacaoTela;
    // Reset before the query, so that a refusal or a database error does not leave an earlier
    // badge counted as read.
    op.leuCracha = false;
    if (!op.leuBrinco) {
        DesativaCampos();
        AtualizaCoresAnomalias();
        op.atalhoAcionado = teclas::F2;
        Mensagem(mensagens::InformeBrincoContinuar, Neutra);
    } else if (!igual(Parametros.metodoIdentificaAnimalAbate, "E")) {
        db::Query q(servicos_.db, Q_VerificaCracha);
        q.param("BRINCO").setText(numero);
        q.param("DATA").setDate(dataAbate_);
        q.open();
        if (!q.eof()) {
            // The refused number must not stay in the record, where it would be stored with this
            // animal.
            RegistroAbate.numeroCracha = Value();
            char data[16];
            std::snprintf(data, sizeof data, "%02d/%02d/%04d", dataAbate_.day(), dataAbate_.month(),
                          dataAbate_.year());
            // Refused like any other reading: red, heard, its key named and lit.
            Recusa(std::string(mensagens::CrachaJaLido) + data + ") !", teclas::F4, "LEITURA");
        } else {
            op.leuCracha = true;
            RegistroAbate.numeroCracha = Value(numero);
            DesativaCampos();
            AtualizaCoresAnomalias();
            op.atalhoAcionado = teclas::F5;
        }
    } else {
        DesativaCampos();
        AtualizaCoresAnomalias();
        op.atalhoAcionado = teclas::F5;
    }
    AtualizaBotaoConfirma();
}

// Typed text is checked here and then takes the same path as a reader's, through ProcessaLeitura.
// At other steps nothing happens.
void TF_PontoControleRastreabilidade1::ValidaDigitacao() {
    TOperacao& op = operacaoTela;
    if (op.atalhoAcionado == teclas::F2) {
        const std::string texto = aparado(tela["edtBrinco"].text);
        // The tag field takes digits or one of the identification codes, so a field code such as
        // "S1" typed there is refused instead of changing the sex. The badge field below has no
        // such test and may hold letters.
        if (texto == "?" || texto.empty() ||
            (connection::ContemNaoDigito(texto) && !EhSigla(texto))) {
            op.atalhoAcionado = teclas::F2;
            Mensagem(mensagens::BrincoInvalido, Neutra);
            // Nothing typed leaves the last tag's reason standing.
            if (texto != "?" && !texto.empty()) {
                brincoNaoAceito_ = "Brinco \"" + texto + "\" inválido";
                statusEstacao_.Evento("RECUSA", "LEITURA", mensagens::BrincoInvalido, texto,
                                      dataAbate_);
            }
        } else {
            ProcessaLeitura(tela["edtBrinco"].text);
        }
    } else if (op.atalhoAcionado == teclas::F4) {
        const std::string texto = aparado(tela["edtCracha"].text);
        if (texto == "?" || texto.empty()) {
            op.atalhoAcionado = teclas::F4;
            Mensagem(mensagens::CrachaInvalido, Neutra);
        } else {
            ProcessaLeitura(tela["edtCracha"].text);
        }
    }
}

// The packet is captured by value, so the callback has its own copy. The manual mark is cleared
// before ProcessaLeitura because an accepted tag may move the step away from F2, and the test
// would then fail.
void TF_PontoControleRastreabilidade1::ComDataPacketPacket(const std::string& pacote) {
    Leitura([this, pacote] {
        if (operacaoTela.atalhoAcionado == teclas::F2) operacaoTela.brincoManual = 0;
        ProcessaLeitura(pacote);
    });
}

}  // namespace controlpoint
