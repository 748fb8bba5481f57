// Slaughter lots and the kill sequence: the lot comes from the operator's choice or
// from the day's schedule; the next sequence is the largest registered plus one,
// counted within the lot's block of the schedule or across the day.

#include "connection/base_forms.h"
#include "connection/shared_routines.h"
#include "controlpoint/componentes.h"
#include "controlpoint/consultas_lote.h"
#include "controlpoint/control_point.h"
#include "lookup/pesquisa_lote.h"
#include "platform/db/query.h"

namespace controlpoint {

namespace {

// The day's lots in schedule order, each owning a block of sequence numbers as long
// as its head count; the lot whose block holds the next free sequence comes back.
constexpr const char* Q_LoteAbateAutomaticoEscala = R"(
SELECT X.*,
       (SELECT COUNT(*)
          FROM VELTA_PEC.REGISTRO_ABATE RA
         WHERE RA.ID_LOTE_ABATE = X.ID_LOTE_ABATE
           AND RA.DATA_ABATE = :DATA_ABATE) QUANTIDADE_CABECAS_ABATIDAS
  FROM (SELECT Y.*,
               Y.MAXIMA_SEQ_LOTE - Y.QUANTIDADE_CABECAS + 1 MINIMA_SEQ,
               CASE WHEN Y.SEQUENCIA_LIDA BETWEEN Y.MAXIMA_SEQ_LOTE - Y.QUANTIDADE_CABECAS + 1
                                              AND Y.MAXIMA_SEQ_LOTE
                    THEN 1 ELSE 0 END ACHOU
          FROM (SELECT L.*,
                       COALESCE(D.SIGLA, L.SIGLA_DESTINO) SIGLA_DESTINO_REBAIXADA,
                       SUM(L.QUANTIDADE_CABECAS) OVER (ORDER BY L.SEQUENCIA_LOTE ROWS UNBOUNDED PRECEDING)
                         MAXIMA_SEQ_LOTE,
                       (SELECT COALESCE(MAX(RA.SEQUENCIA_ABATE), 0) + 1
                          FROM VELTA_PEC.REGISTRO_ABATE RA
                         WHERE RA.DATA_ABATE = :DATA_ABATE
                           AND RA.CODIGO_EMPRESA = CASE WHEN :EMPRESA_SEQUENCIA = 0 THEN RA.CODIGO_EMPRESA
                                                        ELSE :EMPRESA_SEQUENCIA END) SEQUENCIA_LIDA
                  FROM (SELECT DISTINCT
                               L.ID_LOTE_ABATE,
                               L.SEQUENCIA SEQUENCIA_LOTE,
                               L.NUMERO_LOTE,
                               SUM(C.QUANTIDADE) OVER (PARTITION BY L.ID_LOTE_ABATE) QUANTIDADE_CABECAS,
                               L.ID_ORDEM_COMPRA_GADO,
                               DL.SIGLA SIGLA_DESTINO,
                               DL.UTILIZA_CRONOLOGIA,
                               DL.FORMA_CLASSIFICACAO_CRONOLOGIA,
                               DL.EXIGENCIA_CRONOLOGIA,
                               DL.MES_MININO_CRONOLOGIA,
                               DL.MES_MAXIMO_CRONOLOGIA,
                               DL.MOTIVO_DESCLASS_CRONOLOGIA,
                               VELTA_PEC.PKG_HISTORICO_ANOMALIA_DIA_RETORNA_PROXIMA_PROCEDENCIA(0, 0, L.ID_LOTE_ABATE)
                                 ID_DESTINO_REBAIXADO,
                               SUM(CASE WHEN E.SEXO = 'M' THEN C.QUANTIDADE ELSE 0 END)
                                 OVER (PARTITION BY L.ID_LOTE_ABATE) QTDE_MACHO,
                               SUM(CASE WHEN E.SEXO = 'F' THEN C.QUANTIDADE ELSE 0 END)
                                 OVER (PARTITION BY L.ID_LOTE_ABATE) QTDE_FEMEA,
                               CASE WHEN COALESCE(P.IMPRIMIR_ETIQUETA_COURO_P1, 0) = 0 THEN 0
                                    ELSE COALESCE(O.IMPRIMIR_ETIQUETA_COURO, 0)
                               END IMPRIMIR_ETIQUETA_COURO
                          FROM VELTA_PEC.RECEBIMENTO_GADO R
                          JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
                          JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                          JOIN VELTA_PEC.LOTE_ABATE L ON L.ID_LOTE_ABATE = C.ID_LOTE_ABATE
                          JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
                                                            AND O.ID_ORDEM_COMPRA_GADO = R.ID_ORDEM_COMPRA_GADO
                          JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_ESPECIE_GADO = IT.ID_ESPECIE_GADO
                          JOIN VELTA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
                          LEFT JOIN VELTA_PEC.DESTINO_ABATE DL ON DL.ID_DESTINO_ABATE = L.ID_DESTINO_ABATE
                         WHERE O.CODIGO_EMPRESA = :EMPRESA
                           AND L.DATA = :DATA_ABATE) L
                  LEFT JOIN VELTA_PEC.DESTINO_ABATE D ON D.ID_DESTINO_ABATE = L.ID_DESTINO_REBAIXADO) Y) X
 WHERE X.ACHOU = 1
 ORDER BY X.SEQUENCIA_LOTE)";

// One lot with its counters; the slaughtered heads are counted on every day.
constexpr const char* Q_LoteAbate = R"(
SELECT L.ID_LOTE_ABATE,
       L.SEQUENCIA SEQUENCIA_LOTE,
       L.NUMERO_LOTE,
       L.ID_ORDEM_COMPRA_GADO,
       DL.SIGLA SIGLA_DESTINO,
       COALESCE(D_REBAIXA.SIGLA, DL.SIGLA) SIGLA_DESTINO_REBAIXADA,
       DL.UTILIZA_CRONOLOGIA,
       DL.FORMA_CLASSIFICACAO_CRONOLOGIA,
       DL.EXIGENCIA_CRONOLOGIA,
       DL.MES_MININO_CRONOLOGIA,
       DL.MES_MAXIMO_CRONOLOGIA,
       DL.MOTIVO_DESCLASS_CRONOLOGIA,
       (SELECT SUM(C.QUANTIDADE)
          FROM VELTA_PEC.LOTE_ABATE_CURRAL C
          JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_ITEM_RECEBIMENTO_GADO = C.ID_ITEM_RECEBIMENTO_GADO
         WHERE C.ID_LOTE_ABATE = L.ID_LOTE_ABATE) QUANTIDADE_CABECAS,
       (SELECT COUNT(*)
          FROM VELTA_PEC.REGISTRO_ABATE RA
         WHERE RA.ID_LOTE_ABATE = L.ID_LOTE_ABATE) QUANTIDADE_CABECAS_ABATIDAS,
       COALESCE((SELECT SUM(C.QUANTIDADE)
                   FROM VELTA_PEC.LOTE_ABATE_CURRAL C
                   JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_ITEM_RECEBIMENTO_GADO = C.ID_ITEM_RECEBIMENTO_GADO
                   JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_ESPECIE_GADO = IT.ID_ESPECIE_GADO
                  WHERE C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                    AND E.SEXO = 'M'), 0) QTDE_MACHO,
       COALESCE((SELECT SUM(C.QUANTIDADE)
                   FROM VELTA_PEC.LOTE_ABATE_CURRAL C
                   JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_ITEM_RECEBIMENTO_GADO = C.ID_ITEM_RECEBIMENTO_GADO
                   JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_ESPECIE_GADO = IT.ID_ESPECIE_GADO
                  WHERE C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                    AND E.SEXO = 'F'), 0) QTDE_FEMEA,
       CASE WHEN COALESCE(P.IMPRIMIR_ETIQUETA_COURO_P1, 0) = 0 THEN 0
            ELSE COALESCE(O.IMPRIMIR_ETIQUETA_COURO, 0)
       END IMPRIMIR_ETIQUETA_COURO
  FROM VELTA_PEC.LOTE_ABATE L
  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
  JOIN VELTA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
  LEFT JOIN VELTA_PEC.DESTINO_ABATE DL ON DL.ID_DESTINO_ABATE = L.ID_DESTINO_ABATE
  -- The downgraded destination is worked out once, not for every destination row.
  CROSS JOIN (SELECT VELTA_PEC.PKG_HISTORICO_ANOMALIA_DIA_RETORNA_PROXIMA_PROCEDENCIA(0, 0, :ID_LOTE_ABATE)
                       ID_DESTINO_REBAIXADO
                FROM DUAL
               LIMIT 1) REBAIXA
  LEFT JOIN VELTA_PEC.DESTINO_ABATE D_REBAIXA ON D_REBAIXA.ID_DESTINO_ABATE = REBAIXA.ID_DESTINO_REBAIXADO
 WHERE L.ID_LOTE_ABATE = :ID_LOTE_ABATE)";

// The lot's block in the day's schedule and the largest sequence it registered.
// The day's registrations of the company, newest first; lots without a destination
// come through the second branch with an empty code.
}  // namespace

TF_PontoControleRastreabilidade1::DadosDoLote& TF_PontoControleRastreabilidade1::DadosLote() {
    // What was read for a lot is kept until the lot or the database session changes. Callers go
    // through this method, not the field, so that the change is noticed before old data is used.
    const bool novaSessao = sessaoLote_ != servicos_.db.session();
    // Being null is compared apart from the value, so going from no lot to a lot, or back, counts
    // as a change whatever the value comparison says.
    if (dadosLote_.lote != RegistroAbate.idLoteAbate ||
        dadosLote_.lote.isNull() != RegistroAbate.idLoteAbate.isNull() || novaSessao) {
        // The same object is emptied and reused: a reference to it stays good, but entries found
        // in its `consultas` before the change are gone.
        dadosLote_ = DadosDoLote{};
        dadosLote_.lote = RegistroAbate.idLoteAbate;
        // A new session starts without the scratch lists the old one held.
        if (novaSessao) generosGravados_ = false;
        sessaoLote_ = servicos_.db.session();
    }
    return dadosLote_;
}

void TF_PontoControleRastreabilidade1::AbreDoLote(db::Query& q) {
    // The key is the SQL followed by each parameter's type and text. The separator keeps
    // neighbouring values apart, so "1", "23" and "12", "3" give different keys, and the mark for
    // null keeps it distinct from an empty text. Names are left out, as the SQL and the
    // parameters' order already fix them.
    std::string chave = q.sql();
    for (const db::Param& p : q.params())
        chave += '\x1f' + std::to_string(static_cast<int>(p.type)) + ':' +
                 (p.value.isNull() ? "\x1e" : p.value.toText());
    // DadosLote runs before the search, so results of another lot or session are dropped first and
    // cannot be found.
    auto& consultas = DadosLote().consultas;
    if (auto achou = consultas.find(chave); achou != consultas.end()) {
        // Answered from the kept copy, without going to the database. The rows are as old as the
        // first read, so this suits data that does not change while the lot is being worked, not
        // counters that move with each animal.
        q.openFrom(achou->second);
        return;
    }
    q.open();
    // Stored only after the opening succeeded; if it throws, nothing is kept and the next call
    // tries again.
    consultas.emplace(std::move(chave), q.copy());
}

Value TF_PontoControleRastreabilidade1::CodigoPais() {
    auto& pais = DadosLote().codigoPais;
    // Read at the first request and then kept with the lot's data, so MostraSequencia can ask for
    // it at each sequence without another read.
    if (!pais) pais = connection::LerConfiguracao(servicos_.db, "codigo_pais_empresa");
    return *pais;
}

bool TF_PontoControleRastreabilidade1::LoteEncerrado() const {
    const Value& abatidos = RegistroAbate.quantidadeCbAbatidaLote;
    const Value& total = RegistroAbate.quantidadeCbLote;
    // With either count unknown the lot is taken as still open.
    if (abatidos.isNull() || total.isNull()) return false;
    // With 40 heads, 39 slaughtered leaves the lot open, while 40 or more closes it. A lot of 0
    // heads is closed from the start.
    return abatidos.compare(total) >= 0;
}

void TF_PontoControleRastreabilidade1::SelecionaLote() {
    // The animal and its tag are cleared before the dialog opens, so they are gone even if the
    // operator cancels and the lot stays the same.
    LimpaDadosAnimal();
    LimpaTagRFID();
    // Choosing a lot reads its data afresh, even when it is the same lot.
    dadosLote_ = DadosDoLote{};
    // Whatever happens in the dialog, the selection flag, the reader focus and the
    // lot's dependent lists follow the lot the screen ends up with.
    auto depois = [this] {
        // Lot 0 is the empty row of an empty list: no lot to read animals into.
        const Value& lote = RegistroAbate.idLoteAbate;
        // Must be worked out after the dialog, because the lot may be a real one, 0 or null by
        // then; the last two count as no selection.
        operacaoTela.selecionouLoteAbate = !lote.toText().empty() && !igual(lote, 0);
        if (igual(Parametros.tipo_leitor, "L")) {
            operacaoTela.atalhoAcionado = ui::teclas::F2;
            ExecutaAtalho();
        }
        CarregaQuantidadesGta();
        CarregaValidacoesDestino();
        CarregaGeneros();
        AtualizaSequenciasGeradas();
    };
    try {
        lookup::TF_PontoControlePesquisaLote dialogo(servicos_.db);
        // The company and the date must be set before AbreConsulta, which runs the search with
        // them.
        dialogo.Q_PesquisaLote.param("EMPRESA").setText(Parametros.defaultCompany.toText());
        dialogo.Q_PesquisaLote.param("DATA_ABATE").setDate(dataAbate_);
        dialogo.AbreConsulta();
        if (aoAbrirPesquisaLote) aoAbrirPesquisaLote(dialogo);
        // When the dialog is not confirmed, the lot already in the record is left alone, yet
        // `depois` still reloads what depends on it.
        if (dialogo.ShowModal(servicos_.dialogs)) {
            // OK on an empty list copies the empty row: no lot is left on screen.
            if (dialogo.Q_PesquisaLote.eof())
                LimpaLote();
            else
                CopiaLote(dialogo.Q_PesquisaLote);
            // After an OK the lot is never null: an empty list leaves 0, which `depois` reads as
            // no lot selected.
            if (RegistroAbate.idLoteAbate.isNull()) RegistroAbate.idLoteAbate = Value(0);
            CarregaSiglasRastreabilidade(RegistroAbate.idLoteAbate);
        }
    } catch (...) {
        // The dependent state is brought in line with the lot before the error goes on to the
        // caller.
        depois();
        throw;
    }
    // Kept outside the try block: an error raised by `depois` here goes straight out, where inside
    // it the handler would run `depois` a second time.
    depois();
}

void TF_PontoControleRastreabilidade1::SelecionaLoteEscala() {
    LimpaDadosAnimal();
    LimpaTagRFID();
    {
        // With lots of 30 and 20 heads the blocks are 1 to 30 and 31 to 50. If the largest
        // sequence registered is 34, the next is 35 and the second lot comes back. After 50 the
        // next is 51, which lies in no block, so there is no row and the lot is cleared.
        db::Query q(servicos_.db, Q_LoteAbateAutomaticoEscala);
        q.param("EMPRESA").setText(Parametros.defaultCompany.toText());
        q.param("DATA_ABATE").setDate(dataAbate_);
        // With type "E" the largest sequence is looked for within the company. A 0 makes the query
        // compare each row's company with itself, so registrations of the whole day count.
        q.param("EMPRESA_SEQUENCIA")
            .setFloat(igual(Parametros.tipo_sequencia_abate, "E")
                          ? numeroOuZero(Parametros.defaultCompany)
                          : 0);
        q.open();
        if (!q.eof()) {
            CopiaLote(q);
            CarregaSiglasRastreabilidade(RegistroAbate.idLoteAbate);
        } else {
            LimpaLote();
        }
    }
    // Unlike SelecionaLote, which puts 0 in place of a null lot, this leaves the lot null when the
    // schedule gives none, so an empty text is enough to tell.
    operacaoTela.selecionouLoteAbate = !RegistroAbate.idLoteAbate.toText().empty();
    // The dependent lists are loaded only for a lot that was found. The kept data is not emptied
    // here as SelecionaLote does: DadosLote drops it by itself when the lot differs.
    if (!RegistroAbate.idLoteAbate.isNull()) {
        CarregaQuantidadesGta();
        CarregaGeneros();
        CarregaValidacoesDestino();
    }
}

// The query comes back with its parameter set but not yet opened; opening it is up to the caller.
db::Query ConsultaLoteAbate(db::Connection& c, const db::Value& idLoteAbate) {
    db::Query q(c, Q_LoteAbate);
    q.param("ID_LOTE_ABATE").setFloat(idLoteAbate.toDouble());
    return q;
}

// The lot's columns and the counts arrive in one row and are read by name, so the two halves must
// not share a column name.
db::Query ConsultaLoteComQuantidadesGta(db::Connection& c, const db::Value& idLoteAbate) {
    // The counts' one row always comes back; the lot's columns are empty when the lot
    // is gone. Both take the lot's id alike: a lot read is never of lot 0.
    static const std::string sql = std::string("SELECT L.*, G.*\n  FROM (") + SqlQuantidadesGta() +
                                   ") G\n  LEFT JOIN (" + Q_LoteAbate + ") L ON 1 = 1";
    // The text is built at the first call and reused, since neither half depends on the arguments;
    // the lot enters only as a parameter.
    db::Query q(c, sql);
    q.param("ID_LOTE_ABATE").setFloat(idLoteAbate.toDouble());
    return q;
}

// Rereads the selected lot, so its counters follow what has been registered since it was chosen.
// Without a selection there is no lot to read, and only the counts and the destination's checks
// are reloaded.
void TF_PontoControleRastreabilidade1::AtualizaDadosLote() {
    if (operacaoTela.selecionouLoteAbate) {
        // The lot and its GTAs' counts in one read.
        db::Query q = ConsultaLoteComQuantidadesGta(servicos_.db, RegistroAbate.idLoteAbate);
        q.open();
        // Opening the lot reloads the species list, as the lot's species may differ.
        CarregaGeneros();
        // Because of the left join, a row can come back for a lot that is gone, with its
        // ID_LOTE_ABATE null. Copying it would wipe the lot from the record, so the last data read
        // stays.
        if (!q.eof() && !q.value("ID_LOTE_ABATE").isNull()) CopiaLote(q);
        AtualizaLabelsLote();
        // The open query is handed over so that the counts come from the row just read, not from a
        // second query.
        CarregaQuantidadesGta(&q);
    } else {
        CarregaQuantidadesGta();
    }
    CarregaValidacoesDestino();
}

bool TF_PontoControleRastreabilidade1::NumeracaoPorLote() const {
    // A null configuration value cannot switch per-lot numbering on: the day-wide rule applies.
    const Value& busca = Parametros.buscaSequenciaRastreabilidade;
    // Both settings are needed. Type "E" with 1 numbers per lot and "E" with 0 per company, while
    // another type with 1 still numbers across the day. A text that is not a number counts as off,
    // and is tested before numeric() is dereferenced.
    return igual(Parametros.tipo_sequencia_abate, "E") && !busca.isNull() && busca.numeric() &&
           *busca.numeric() != 0;
}

// Gathers from the screen and its settings what the numbering and registration need. It holds the
// values of this moment, so it must be built again after the lot or the date changes.
registro::Lote TF_PontoControleRastreabilidade1::LoteParaRegistro() const {
    registro::Lote l;
    l.idLoteAbate = RegistroAbate.idLoteAbate;
    l.quantidadeCabecas = RegistroAbate.quantidadeCbLote;
    l.dataAbate = dataAbate_;
    l.empresa = Parametros.defaultCompany;
    // The order of the tests matters: NumeracaoPorLote already requires type "E", so testing "E"
    // first would make per-lot numbering unreachable.
    l.numeracao = NumeracaoPorLote()                            ? registro::Numeracao::Lote
                  : igual(Parametros.tipo_sequencia_abate, "E") ? registro::Numeracao::Empresa
                                                                : registro::Numeracao::Dia;
    // This and confereCracha are never both true, since one requires method "E" and the other
    // excludes it. Both are false when the method is "E" and pontoLeituraCracha is not 1.
    l.crachaDaSequencia = igual(Parametros.metodoIdentificaAnimalAbate, "E") &&
                          igual(Parametros.pontoLeituraCracha, 1);
    l.confereCracha = !igual(Parametros.metodoIdentificaAnimalAbate, "E");
    l.confereRFID = leitores.UsaRFID();
    return l;
}

void TF_PontoControleRastreabilidade1::CalculaSequenciaAbate() {
    const registro::Sequencia s = registro::ProximaSequencia(servicos_.db, LoteParaRegistro());
    // The end of the block has a meaning only under per-lot numbering. In the other modes
    // fimBlocoLote_ keeps its old value, so check NumeracaoPorLote before using it.
    if (NumeracaoPorLote()) fimBlocoLote_ = s.fimBloco;
    MostraSequencia(s.sequencia);
}

void TF_PontoControleRastreabilidade1::MostraSequencia(const Value& sequencia) {
    RegistroAbate.sequenciaAbate = sequencia;
    // Under this country code the sequence doubles as the animal's numeroBrinco, as text, and
    // replaces any number already there.
    if (CodigoPais() == Value(5860)) RegistroAbate.numeroBrinco = Value(sequencia.toText());
    tela["lblDescricaoSeqAbate"].text = sequencia.toText();
}

void TF_PontoControleRastreabilidade1::ExibeQuadroSequencias() {
    ui::Control& quadro = tela["pnlSequenciasGeradas"];
    if (igual(Parametros.exibi_quadro_sequencia_gerada, 1)) {
        quadro.visible = true;
        // Worked out from the stored width without the panel, not from the current one, so
        // repeated calls do not add up: 800 plus a panel of 200 gives 1000 each time.
        tela.width = larguraSemQuadro_ + quadro.width;
        AtualizaSequenciasGeradas();
    } else {
        quadro.visible = false;
        tela.width = larguraSemQuadro_;
    }
    // Comes after both branches because it adjusts the bar to the width they have just set.
    connection::AjustaLarguraBarra(tela);
}

void TF_PontoControleRastreabilidade1::ContaDia() {
    // gradeSequencias does the work for this method and the two below. The screen passes itself,
    // the company and the slaughter date on each call, so a changed date takes effect at the next
    // one.
    gradeSequencias.ContaDia(tela, Parametros.defaultCompany, dataAbate_);
}

void TF_PontoControleRastreabilidade1::AtualizaSequenciasGeradas() {
    gradeSequencias.AtualizaSequenciasGeradas(tela, Parametros.defaultCompany, dataAbate_);
}

void TF_PontoControleRastreabilidade1::AcrescentaSequenciaGerada(const Value& idRegistroAbate) {
    gradeSequencias.AcrescentaSequenciaGerada(tela, Parametros.defaultCompany, dataAbate_,
                                              idRegistroAbate);
}

// Takes its row from the lot search, the day's schedule or the lot's own query, so each of them
// must supply the columns read here under these names. It changes the record alone;
// AtualizaLabelsLote brings the new values to the screen.
void TF_PontoControleRastreabilidade1::CopiaLote(const db::Query& lote) {
    TRegistroAbate& r = RegistroAbate;
    r.idOrdemCompraGado = lote.value("ID_ORDEM_COMPRA_GADO");
    const Value& couro = lote.value("IMPRIMIR_ETIQUETA_COURO");
    // This field is a plain integer and cannot hold null, so a missing setting becomes 0.
    r.ImprimirEtiquetaCouro = static_cast<std::int32_t>(couro.isNull() ? 0 : couro.toInt());
    // From here on DadosLote sees a different lot, if it is one, and empties the kept data at its
    // next call.
    r.idLoteAbate = lote.value("ID_LOTE_ABATE");
    r.numeroLoteAbate = lote.value("NUMERO_LOTE");
    r.quantidadeCbLote = lote.value("QUANTIDADE_CABECAS");
    r.quantidadeCbAbatidaLote = lote.value("QUANTIDADE_CABECAS_ABATIDAS");
    r.sequenciaLote = lote.value("SEQUENCIA_LOTE");
    r.destino.siglaDestinoAbate = lote.value("SIGLA_DESTINO_REBAIXADA");
    // The queries above fall back to the lot's own destination when there is no downgraded one, so
    // this is also filled for a lot that keeps its destination.
    r.destino.siglaDestinoRebaixada = lote.value("SIGLA_DESTINO_REBAIXADA");
    r.destino.exigenciaCronologia = lote.value("EXIGENCIA_CRONOLOGIA");
    // MININO is how the queries spell the column; changing it here alone would leave the name
    // without a match.
    r.destino.mesMinimoCronologia = lote.value("MES_MININO_CRONOLOGIA");
    r.destino.mesMaximoCronologia = lote.value("MES_MAXIMO_CRONOLOGIA");
    r.destino.motivoDesclassCronologia = lote.value("MOTIVO_DESCLASS_CRONOLOGIA");
    r.qtdeMachoRecebimento = lote.value("QTDE_MACHO");
    r.qtdeFemeaRecebimento = lote.value("QTDE_FEMEA");
}

// Resets the same fields that CopiaLote fills. A field added there must be cleared here too, or it
// would carry over from the lot before.
void TF_PontoControleRastreabilidade1::LimpaLote() {
    TRegistroAbate& r = RegistroAbate;
    // The lot becomes null, not 0; SelecionaLote turns it into 0 afterwards, while
    // SelecionaLoteEscala leaves it so.
    r.idOrdemCompraGado = r.idLoteAbate = r.numeroLoteAbate = Value();
    r.quantidadeCbLote = r.quantidadeCbAbatidaLote = r.sequenciaLote = Value();
    r.destino = TDestino{};
    r.qtdeMachoRecebimento = r.qtdeFemeaRecebimento = Value();
    r.ImprimirEtiquetaCouro = 0;
}

void TF_PontoControleRastreabilidade1::AtualizaLabelsLote() {
    const TRegistroAbate& r = RegistroAbate;
    tela["lblDescricaoLote"].text = r.sequenciaLote.toText();
    // Slaughtered heads come first, then the lot's total: 12 of 40 shows as "12 - 40".
    tela["lblDescricaoQtd"].text =
        r.quantidadeCbAbatidaLote.toText() + " - " + r.quantidadeCbLote.toText();
    tela["lblDescricaoDestino"].text = r.destino.siglaDestinoRebaixada.toText();
}

}  // namespace controlpoint
