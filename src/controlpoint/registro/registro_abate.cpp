// One animal's registration, from the day's lock to the commit. Read top to bottom:
// the field lengths, the lock, one query for every check the database answers, the
// sequence, the row, its history, the layouts' usage of the day, the hand-off and the
// commit; each way out is an outcome.

#include "controlpoint/registro/registro_abate.h"

#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "platform/db/query.h"
#include "platform/sys/text.h"

namespace controlpoint::registro {

namespace {

// Every check the database answers inside the lock, in one round trip: the DIA
// registered on the day (its sequence), the badge registered on the day, the lot's
// heads registered on the day, the RFID tag registered in the lot, and the new row's id.
constexpr const char* Q_Conferencias = R"(
SELECT (SELECT LPAD(MIN(R.SEQUENCIA_ABATE),3,0)
          FROM VELTA_PEC.REGISTRO_ABATE R
         WHERE R.DATA_ABATE = :DATA_ABATE
           AND R.ID_DIA = :ID_DIA) SEQUENCIA_DIA,
       (SELECT COUNT(*)
          FROM VELTA_PEC.REGISTRO_ABATE R
         WHERE R.CRACHA = :CRACHA
           AND R.DATA_ABATE = :DATA_ABATE) CRACHA_LIDO,
       (SELECT COUNT(*)
          FROM VELTA_PEC.REGISTRO_ABATE R
         WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE
           AND R.DATA_ABATE = :DATA_ABATE) ABATIDOS,
       (SELECT COUNT(*)
          FROM VELTA_PEC.REGISTRO_ABATE R
         WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE
           AND R.TAG_RFID = :TAG_RFID) RFID_LIDO,
       nextval('velta_pec.sq_registro_abate') ID_REGISTRO_ABATE
  FROM DUAL)";

// The lot's block of the day: the last number read in the lot, the block's first and last.
constexpr const char* Q_SeqLote = R"(
SELECT B.SEQ_LIDA_LOTE,
       B.MAXIMA_SEQ_LOTE - B.QUANTIDADE + 1 MINIMA_SEQ,
       B.MAXIMA_SEQ_LOTE
  FROM (SELECT A.ID_LOTE_ABATE,
               A.QUANTIDADE,
               SUM(A.QUANTIDADE) OVER (ORDER BY A.SEQUENCIA ROWS UNBOUNDED PRECEDING) MAXIMA_SEQ_LOTE,
               (SELECT COALESCE(MAX(RA.SEQUENCIA_ABATE), 0)
                  FROM VELTA_PEC.REGISTRO_ABATE RA
                 WHERE RA.ID_LOTE_ABATE = A.ID_LOTE_ABATE) SEQ_LIDA_LOTE
          FROM (SELECT DISTINCT
                       L.ID_LOTE_ABATE,
                       L.SEQUENCIA,
                       SUM(C.QUANTIDADE) OVER (PARTITION BY L.ID_LOTE_ABATE) QUANTIDADE
                  FROM VELTA_PEC.RECEBIMENTO_GADO R
                  JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
                  JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                  JOIN VELTA_PEC.LOTE_ABATE L ON L.ID_LOTE_ABATE = C.ID_LOTE_ABATE
                  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
                                                    AND O.ID_ORDEM_COMPRA_GADO = R.ID_ORDEM_COMPRA_GADO
                 WHERE O.DATA_ABATE = :DATA
                   AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA) A) B
 WHERE B.ID_LOTE_ABATE = :ID_LOTE_ABATE)";

constexpr const char* Q_SeqGlobal = R"(
SELECT COALESCE(MAX(RA.SEQUENCIA_ABATE), 0) SEQUENCIAL_ABATE
  FROM VELTA_PEC.REGISTRO_ABATE RA
 WHERE DATA_ABATE = :DATA
   AND CODIGO_EMPRESA = CASE WHEN :CODIGO_EMPRESA = 0 THEN CODIGO_EMPRESA ELSE :CODIGO_EMPRESA END)";

constexpr const char* Q_Insere = R"(
INSERT INTO VELTA_PEC.REGISTRO_ABATE
       (ID_REGISTRO_ABATE, DATA_ABATE, CODIGO_EMPRESA, CRACHA, NUMERO_BRINCO, ID_DIA, ID_LOTE_ABATE,
        SEQUENCIA_ABATE, SEXO, ID_IDADE, IDADE_MESES, ID_RACA, RESULTADO_CLASSIFICACAO, MANUAL,
        ID_LINHA_ABATE, ID_ESPECIE, ID_RECEBIMENTO_GADO, TAG_RFID, ID_TIPIFICACAO, ID_QUALIDADE)
VALUES (:ID_REGISTRO_ABATE, :DATA_ABATE, :CODIGO_EMPRESA, :CRACHA, :NUMERO_BRINCO, :ID_DIA, :ID_LOTE_ABATE,
        :SEQUENCIA_ABATE, :SEXO, :ID_IDADE, :IDADE_MESES, :ID_RACA, :RESULTADO_CLASSIFICACAO, :MANUAL,
        :ID_LINHA_ABATE, :ID_ESPECIE, :ID_RECEBIMENTO_GADO, :TAG_RFID, :ID_TIPIFICACAO, :ID_QUALIDADE))";

// A history row at most once per registration, motive and control point.
constexpr const char* Q_HistoricoUm = R"(
INSERT INTO VELTA_PEC.HISTORICO_ANOMALIA
       (ID_HISTORICO_ANOMALIA, ID_REGISTRO_ABATE, RESULTADO_CLASSIFICACAO, MOTIVO_DESCLASSIFICACAO, PONTO_CONTROLE)
SELECT nextval('velta_pec.sq_historico_anomalia'),
       :ID_REGISTRO_ABATE,
       CAST(:RESULTADO_CLASSIFICACAO AS VARCHAR(2)),
       CAST(:MOTIVO_DESCLASSIFICACAO AS VARCHAR(20)),
       CAST(COALESCE(:PONTO_CONTROLE, 'CAL') AS VARCHAR(3))
  FROM DUAL
 WHERE NOT EXISTS (SELECT 1
                     FROM VELTA_PEC.HISTORICO_ANOMALIA H
                    WHERE H.ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE
                      AND H.MOTIVO_DESCLASSIFICACAO = CAST(:MOTIVO_DESCLASSIFICACAO AS VARCHAR(20))
                      AND H.PONTO_CONTROLE = CAST(COALESCE(:PONTO_CONTROLE, 'CAL') AS VARCHAR(3))))";

// The sequence too, when known: an id taken by a transaction that was rolled back can
// be given again (SQLite's sequences live in the transaction), and another animal's
// row must never settle this one.
constexpr const char* Q_Gravado = R"(
SELECT 1 FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE
   AND (CAST(:SEQUENCIA_ABATE AS NUMERIC) IS NULL OR R.SEQUENCIA_ABATE = :SEQUENCIA_ABATE))";

// Well within a statement's deadline (5 s).
constexpr int kEsperaDesfazMs = 2000;

constexpr const char* Q_Desfaz =
    "delete from velta_pec.registro_abate where id_registro_abate = :id_registro_abate";

constexpr const char* Q_CarimboLayout = "velta_ven.pkg_layout_exp_setar_data_utilizacao";

// Registrations of one slaughter day run one at a time across stations: the advisory
// lock of PostgreSQL is keyed by the day (SQLite's write lock covers the whole file).
constexpr std::int64_t kChaveRegistroAbate = 0x52410000LL << 20;

void flutuante(db::Param& p, const Value& v) {
    p.type = db::ParamType::Float;
    p.value = v.isNull() ? Value() : Value(v.toDouble());
}

void inteiro(db::Param& p, const Value& v) {
    p.type = db::ParamType::Integer;
    p.value = v.isNull() ? Value() : Value(static_cast<long long>(v.toInt()));
}

void texto(db::Param& p, const Value& v) {
    p.type = db::ParamType::Text;
    p.value = v.isNull() ? Value() : Value(v.toText());
}

bool vazio(const Value& v) {
    return v.isNull() || sys::trimmed(v.toText()).empty();
}

Desfecho recusa(Regra regra) {
    Desfecho d;
    d.tipo = Tipo::Recusado;
    d.regra = regra;
    return d;
}

// The animal's row, as the outcome `d` numbered it.
db::Statement InsereLinha(db::Connection& c, const Lote& lote, const Animal& animal,
                          const Desfecho& d) {
    db::Query insere(c, Q_Insere);
    flutuante(insere.param("ID_REGISTRO_ABATE"), d.id);
    insere.param("DATA_ABATE").setDate(lote.dataAbate);
    inteiro(insere.param("MANUAL"), Value(animal.manual ? 1LL : 0LL));
    flutuante(insere.param("CODIGO_EMPRESA"), lote.empresa);
    texto(insere.param("NUMERO_BRINCO"), d.brinco);
    texto(insere.param("CRACHA"), d.cracha);
    flutuante(insere.param("ID_LOTE_ABATE"), lote.idLoteAbate);
    flutuante(insere.param("SEQUENCIA_ABATE"), d.sequencia);
    inteiro(insere.param("ID_DIA"), animal.idDIA);
    texto(insere.param("SEXO"), animal.sexo);
    flutuante(insere.param("ID_IDADE"), animal.idIdade);
    inteiro(insere.param("IDADE_MESES"), animal.idadeMeses);
    inteiro(insere.param("ID_RACA"), animal.idRaca);
    insere.param("RESULTADO_CLASSIFICACAO").setText(animal.resultado);
    flutuante(insere.param("ID_LINHA_ABATE"), animal.idLinhaAbate);
    flutuante(insere.param("ID_ESPECIE"), animal.idEspecie);
    flutuante(insere.param("ID_RECEBIMENTO_GADO"), animal.idRecebimentoGado);
    texto(insere.param("TAG_RFID"), animal.tagRFID);
    if (vazio(animal.tagRFID)) insere.param("TAG_RFID").clear();
    flutuante(insere.param("ID_TIPIFICACAO"), animal.idTipificacao);
    flutuante(insere.param("ID_QUALIDADE"), animal.idQualidade);
    return insere.statement();
}

// Every history row of the animal in one statement, a motive repeated at the same point
// once (none without rows); `linhasGravadas` tells how many rows it writes.
std::optional<db::Statement> InsereHistoricoDoAnimal(db::Connection& c, const Value& id,
                                                     const std::vector<LinhaHistorico>& historico,
                                                     std::size_t& linhasGravadas) {
    std::set<std::pair<std::string, std::string>> vistos;
    std::vector<const LinhaHistorico*> linhas;
    for (const LinhaHistorico& l : historico)
        if (vistos.emplace(l.motivo, l.ponto).second) linhas.push_back(&l);
    linhasGravadas = linhas.size();
    if (linhas.empty()) return std::nullopt;
    std::string sql =
        "INSERT INTO VELTA_PEC.HISTORICO_ANOMALIA (ID_HISTORICO_ANOMALIA, ID_REGISTRO_ABATE, "
        "RESULTADO_CLASSIFICACAO, MOTIVO_DESCLASSIFICACAO, PONTO_CONTROLE) VALUES ";
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const std::string n = std::to_string(i);
        sql += (i ? ", " : "") +
               std::string("(nextval('velta_pec.sq_historico_anomalia'), :ID_REGISTRO_ABATE, :R") +
               n + ", :M" + n + ", :P" + n + ")";
    }
    db::Query insere(c, sql);
    flutuante(insere.param("ID_REGISTRO_ABATE"), id);
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const std::string n = std::to_string(i);
        // A motive without a result stores null on both engines.
        insere.param("R" + n).setText(linhas[i]->resultado);
        if (linhas[i]->resultado.empty()) insere.param("R" + n).clear();
        insere.param("M" + n).setText(linhas[i]->motivo);
        insere.param("P" + n).setText(linhas[i]->ponto.empty() ? "CAL" : linhas[i]->ponto);
    }
    return insere.statement();
}

// The day's usage stamp of the layouts this animal prints, all in one statement.
db::Statement CarimbaLayouts(db::Connection& c, const std::vector<double>& layouts) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < layouts.size(); ++i)
        sql += (i ? ", " : "") + std::string(Q_CarimboLayout) + "(:L" + std::to_string(i) + ") C" +
               std::to_string(i);
    db::Query carimbo(c, sql + " FROM dual");
    for (std::size_t i = 0; i < layouts.size(); ++i)
        carimbo.param("L" + std::to_string(i)).setFloat(layouts[i]);
    return carimbo.statement();
}

}  // namespace

std::int64_t ChaveRegistroDia(const db::DateTime& dataAbate) {
    return kChaveRegistroAbate + dataAbate.dayNumber();
}

Desfecho RegistroAbate::Registra(const Lote& lote, const Animal& animal, const Entrega& entrega) {
    // Texts longer than their columns: one engine would store them, the other fail at
    // the insert. Both refuse them here, naming the field.
    const struct {
        const Value& valor;
        std::size_t maximo;
        const char* campo;
    } limites[] = {{animal.numeroBrinco, 40, "BRINCO"},
                   {animal.numeroCracha, 20, "CRACHÁ"},
                   {animal.tagRFID, 20, "IDENTIFICADOR RFID"},
                   {animal.sexo, 1, "SEXO"}};
    for (const auto& l : limites) {
        if (l.valor.isNull() || sys::charCount(l.valor.toText()) <= l.maximo) continue;
        Desfecho d = recusa(Regra::CampoLongo);
        d.campo = l.campo;
        d.maximo = l.maximo;
        return d;
    }
    Etapa passo = Etapa::ReservarDia;
    try {
        return Transacao(lote, animal, entrega, passo);
    } catch (const db::LockTimeout& e) {
        Desfecho d;
        d.tipo = Tipo::DiaOcupado;
        d.em(passo);
        d.causa = e.what();
        return d;
    } catch (const db::UniqueViolation& e) {
        // A row another program wrote may still collide: the caller says what to do
        // rather than failing the same way at every try.
        Desfecho d = recusa(Regra::SequenciaEmUso);
        d.em(passo);
        d.causa = e.what();
        return d;
    } catch (const db::CommitInDoubt& e) {
        // The commit went out and no answer came back: the row as it was sent is looked
        // for on a new session, for this animal only.
        Desfecho d = ultimo_;
        d.em(Etapa::Commit);
        d.causa = e.what();
        const std::optional<bool> gravado = Gravado(d.id, d.sequencia);
        d.tipo = !gravado ? Tipo::SemResposta : *gravado ? Tipo::Gravado : Tipo::NaoGravado;
        return d;
    } catch (const db::ConnectionLost& e) {
        Desfecho d;
        d.em(passo);
        d.causa = e.what();
        return d;
    } catch (const std::exception& e) {
        Desfecho d;
        d.em(passo);
        d.causa = e.what();
        d.entregaFalhou = passo == Etapa::Entrega;
        return d;
    }
}

Desfecho RegistroAbate::Transacao(const Lote& lote, const Animal& animal, const Entrega& entrega,
                                  Etapa& passo) {
    ultimo_ = Desfecho{};
    // The lock, every check and the sequence go out together: one round trip on a
    // server, each answer still read in order (the lock first).
    const std::string cracha = sys::trimmed(animal.numeroCracha.toText());
    db::Query conferencias(c_, Q_Conferencias);
    conferencias.param("DATA_ABATE").setDate(lote.dataAbate);
    inteiro(conferencias.param("ID_DIA"), animal.idDIA);
    conferencias.param("CRACHA").setText(cracha);
    if (!lote.confereCracha || cracha.empty() || cracha == "?")
        conferencias.param("CRACHA").clear();
    flutuante(conferencias.param("ID_LOTE_ABATE"), lote.idLoteAbate);
    texto(conferencias.param("TAG_RFID"), animal.tagRFID);
    if (!lote.confereRFID || vazio(animal.tagRFID)) conferencias.param("TAG_RFID").clear();
    db::Query sequencia = ConsultaSequencia(c_, lote);
    std::vector<db::ResultSet> lidos;
    int falhou = -1;
    const db::TransactionOptions opcoes{.serialized = true,
                                        .lockKey = ChaveRegistroDia(lote.dataAbate),
                                        .lockWaitMs = lote.esperaMs};
    std::optional<db::Transaction> aberta;
    try {
        aberta.emplace(c_, opcoes,
                       std::vector<db::Statement>{conferencias.statement(), sequencia.statement()},
                       lidos, &falhou);
    } catch (...) {
        if (falhou >= 0) passo = falhou == 0 ? Etapa::Conferencias : Etapa::Sequencia;
        throw;
    }
    db::Transaction& transacao = *aberta;
    conferencias.openFrom(lidos.at(0));
    sequencia.openFrom(lidos.at(1));
    if (!conferencias.value("SEQUENCIA_DIA").isNull()) {
        Desfecho d = recusa(Regra::BrincoJaRegistrado);
        d.sequenciaExistente = conferencias.value("SEQUENCIA_DIA").toText();
        return d;
    }
    if (conferencias.value("CRACHA_LIDO").toInt() > 0) return recusa(Regra::CrachaJaLido);
    // In per-lot numbering a lot never numbers past its block: once its heads are all
    // registered (another station may have taken the last one), it takes no more.
    const bool porLote = lote.numeracao == Numeracao::Lote;
    Desfecho esgotado;
    esgotado.tipo = Tipo::LoteEsgotado;
    if (porLote && !lote.quantidadeCabecas.isNull() &&
        conferencias.value("ABATIDOS").toInt() >= lote.quantidadeCabecas.toInt())
        return esgotado;

    passo = Etapa::Sequencia;
    Desfecho& d = ultimo_;
    d.id = conferencias.value("ID_REGISTRO_ABATE");
    const Sequencia proxima = LeSequencia(sequencia, lote);
    d.sequencia = proxima.sequencia;
    d.fimBloco = proxima.fimBloco;
    // Nor a number past the block's end (a row of the block deleted, or of another day).
    if (porLote && !d.fimBloco.isNull() && d.sequencia.toInt() > d.fimBloco.toInt()) {
        esgotado.fimBloco = d.fimBloco;
        return esgotado;
    }
    if (d.sequencia.isNull() || d.sequencia.toDouble() == 0) d.sequencia = Value(1LL);
    // Two stations may have read the same RFID tag for this lot.
    if (conferencias.value("RFID_LIDO").toInt() > 0) return recusa(Regra::RFIDJaLido);
    Grava(lote, animal, entrega, transacao, passo);
    d.tipo = Tipo::Gravado;
    return d;
}

// The row, its history, the layouts' stamp, the hand-off, the station's state and the
// commit: without a hand-off all in one round trip, each answer read in order and the
// first failure naming its step.
void RegistroAbate::Grava(const Lote& lote, const Animal& animal, const Entrega& entrega,
                          db::Transaction& transacao, Etapa& passo) {
    Desfecho& d = ultimo_;
    d.brinco = lote.brincoDaSequencia ? Value(d.sequencia.toText()) : animal.numeroBrinco;
    if (lote.crachaDaSequencia) {
        char numero[32];
        std::snprintf(numero, sizeof numero, "%04lld", static_cast<long long>(d.sequencia.toInt()));
        d.cracha = Value(std::string(numero));
    } else {
        d.cracha = animal.numeroCracha;
    }
    d.resultado = animal.resultado;
    std::vector<db::Statement> envio;
    std::vector<Etapa> passos;
    envio.push_back(InsereLinha(c_, lote, animal, d));
    passos.push_back(Etapa::GravarRegistro);
    if (auto historico = InsereHistoricoDoAnimal(c_, d.id, animal.historico, d.historico)) {
        envio.push_back(std::move(*historico));
        passos.push_back(Etapa::GravarHistorico);
    }
    if (!lote.layoutsACarimbar.empty()) {
        envio.push_back(CarimbaLayouts(c_, lote.layoutsACarimbar));
        passos.push_back(Etapa::CarimboLayout);
    }
    int falhou = -1;
    auto passoDe = [&](std::size_t ate) {
        if (falhou >= 0 && static_cast<std::size_t>(falhou) < ate)
            passo = passos.at(static_cast<std::size_t>(falhou));
    };
    if (entrega) {
        // The hand-off needs the row in: it goes first, the commit after the hand-off.
        try {
            c_.runBatch({.statements = std::exchange(envio, {})}, &falhou);
        } catch (...) {
            passoDe(passos.size());
            throw;
        }
        passos.clear();
        passo = Etapa::Entrega;
        entrega(c_, d);
    }
    if (lote.naMesmaTransacao) {
        passo = Etapa::EstadoEstacao;
        // Its statements ride on the commit's exchange.
        c_.deferStatements(true);
        try {
            lote.naMesmaTransacao(c_, d);
        } catch (...) {
            c_.deferStatements(false);
            throw;
        }
        c_.deferStatements(false);
        for (db::Statement& s : c_.takeDeferred()) {
            envio.push_back(std::move(s));
            passos.push_back(Etapa::EstadoEstacao);
        }
    }
    std::vector<db::Statement> depois = lote.lerAposGravar;
    if (lote.lerAposGravarDe) {
        try {
            for (db::Statement& s : lote.lerAposGravarDe(d)) depois.push_back(std::move(s));
        } catch (const std::exception&) {
            // Only reads ahead: whoever needs them reads them on their own.
        }
    }
    passo = Etapa::Commit;
    try {
        transacao.commit(std::move(envio), &falhou, std::move(depois));
    } catch (const db::ConnectionLost&) {
        // The commit went out with the rest: what became of it is looked up.
        throw;
    } catch (...) {
        passoDe(passos.size());
        throw;
    }
}

const char* TextoDaEtapa(Etapa etapa) {
    switch (etapa) {
        case Etapa::Nenhuma:
            return "";
        case Etapa::ConferirAnimal:
            return "conferir o animal";
        case Etapa::IniciarGravacao:
            return "iniciar a gravação";
        case Etapa::ReservarDia:
            return "reservar o dia de abate";
        case Etapa::Conferencias:
            return "conferir o brinco, o crachá e o lote";
        case Etapa::Sequencia:
            return "calcular a sequência";
        case Etapa::GravarRegistro:
            return "gravar o registro do animal";
        case Etapa::GravarHistorico:
            return "gravar o histórico de anomalias";
        case Etapa::CarimboLayout:
            return "marcar o uso do layout de etiqueta";
        case Etapa::Entrega:
            return "enviar ao EcoTrace";
        case Etapa::EstadoEstacao:
            return "escrever o estado da estação";
        case Etapa::Commit:
            return "confirmar a gravação";
    }
    return "";
}

db::Query ConsultaSequencia(db::Connection& c, const Lote& lote) {
    db::Query q(c);
    if (lote.numeracao == Numeracao::Lote) {
        q.setSql(Q_SeqLote);
        q.param("DATA").setDate(lote.dataAbate);
        flutuante(q.param("CODIGO_EMPRESA"), lote.empresa.isNull() ? Value(0) : lote.empresa);
        flutuante(q.param("ID_LOTE_ABATE"),
                  lote.idLoteAbate.isNull() ? Value(0) : lote.idLoteAbate);
    } else {
        q.setSql(Q_SeqGlobal);
        q.param("DATA").setDate(lote.dataAbate);
        const bool porEmpresa = lote.numeracao == Numeracao::Empresa && !lote.empresa.isNull();
        q.param("CODIGO_EMPRESA").setFloat(porEmpresa ? lote.empresa.toDouble() : 0);
    }
    return q;
}

Sequencia LeSequencia(const db::Query& q, const Lote& lote) {
    Sequencia s;
    if (lote.numeracao == Numeracao::Lote) {
        auto numero = [&](const char* campo) {
            return q.eof() || q.value(campo).isNull() ? std::int64_t{0} : q.value(campo).toInt();
        };
        const std::int64_t lida = numero("SEQ_LIDA_LOTE");
        s.sequencia = Value(static_cast<long long>(lida != 0 ? lida + 1 : numero("MINIMA_SEQ")));
        s.fimBloco = q.eof() ? Value() : q.value("MAXIMA_SEQ_LOTE");
    } else {
        s.sequencia =
            Value(static_cast<long long>(q.eof() ? 1 : q.value("SEQUENCIAL_ABATE").toInt() + 1));
    }
    return s;
}

Sequencia ProximaSequencia(db::Connection& c, const Lote& lote) {
    db::Query q = ConsultaSequencia(c, lote);
    q.open();
    return LeSequencia(q, lote);
}

void InsereHistorico(db::Connection& c, const Value& idRegistroAbate, const LinhaHistorico& linha) {
    db::Query q(c, Q_HistoricoUm);
    flutuante(q.param("ID_REGISTRO_ABATE"), idRegistroAbate);
    q.param("MOTIVO_DESCLASSIFICACAO").setText(linha.motivo);
    q.param("PONTO_CONTROLE").setText(linha.ponto.empty() ? "CAL" : linha.ponto);
    // A motive without a result stores null on both engines.
    q.param("RESULTADO_CLASSIFICACAO").setText(linha.resultado);
    if (linha.resultado.empty()) q.param("RESULTADO_CLASSIFICACAO").clear();
    q.execute();
}

std::string RegistroAbate::Desfaz(const Value& id) {
    try {
        db::Transaction t(c_);
        // A server gives up its own wait for the row well before the station gives up
        // the statement: a delete the station abandoned would still run once the row
        // was free, and the row said kept would be gone.
        if (c_.engine() == db::Engine::Postgres)
            c_.execute("SET LOCAL lock_timeout = " + std::to_string(kEsperaDesfazMs));
        db::Query exclui(c_, Q_Desfaz);
        exclui.param("id_registro_abate")
            .setFloat(id.isNull() || !id.numeric() ? 0 : id.toDouble());
        exclui.execute();
        t.commit();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::optional<bool> RegistroAbate::Gravado(const Value& id, const Value& sequencia) {
    try {
        db::Query gravado(c_, Q_Gravado);
        gravado.param("ID_REGISTRO_ABATE").setFloat(id.toDouble());
        flutuante(gravado.param("SEQUENCIA_ABATE"), sequencia);
        gravado.open();
        return !gravado.eof();
    } catch (const db::DatabaseError&) {
        return std::nullopt;
    }
}

}  // namespace controlpoint::registro
