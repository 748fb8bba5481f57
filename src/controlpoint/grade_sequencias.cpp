/*
 * Keeps a grid of one day's registrations and a line of that day's totals in step with the
 * database while reading little again. A whole read replaces the rows, counts the day and notes
 * the newest ID_REGISTRO_ABATE; later calls put newer rows on top and fall back to a whole read
 * when the counts disagree. Totals and grid each keep their own day and newest number, since the
 * totals go on while the panel is hidden. For one registration, ContaRegistroAqui has to run
 * before AcrescentaSequenciaGerada, which may recount a day that already includes it.
 */
#include "controlpoint/grade_sequencias.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/query.h"

namespace controlpoint {

namespace {

// The inner join on DESTINO_ABATE drops registrations with neither a PROCEDENCIA_CALHA nor a lot
// destination, so the second branch brings those back with an empty SIGLA. The branches exclude
// each other, which is why UNION ALL repeats no row. ORDER BY 5 is ID_REGISTRO_ABATE: newest
// first, the order that adding rows on top relies on.
constexpr const char* Q_SequenciaGeradaDia = R"(
SELECT R.SEQUENCIA_ABATE,
       LA.SEQUENCIA NUMERO_LOTE,
       R.NUMERO_BRINCO,
       D.SIGLA,
       R.ID_REGISTRO_ABATE,
       LA.ID_LOTE_ABATE,
       R.IDADE_MESES,
       I.DESCRICAO IDADE_DESCRICAO,
       R.SEXO,
       R.RESULTADO_CLASSIFICACAO RESULTADO
  FROM VELTA_PEC.REGISTRO_ABATE R
  JOIN VELTA_PEC.LOTE_ABATE LA ON LA.ID_LOTE_ABATE = R.ID_LOTE_ABATE
  JOIN VELTA_PEC.DESTINO_ABATE D ON D.ID_DESTINO_ABATE = COALESCE(R.PROCEDENCIA_CALHA, LA.ID_DESTINO_ABATE)
  LEFT JOIN VELTA_PEC.IDADE I ON I.ID_IDADE = R.ID_IDADE
 WHERE R.CODIGO_EMPRESA = :CODIGO_EMPRESA
   AND R.DATA_ABATE = :DATA_ABATE
UNION ALL
SELECT R.SEQUENCIA_ABATE,
       LA.SEQUENCIA NUMERO_LOTE,
       R.NUMERO_BRINCO,
       '' SIGLA,
       R.ID_REGISTRO_ABATE,
       LA.ID_LOTE_ABATE,
       R.IDADE_MESES,
       I.DESCRICAO IDADE_DESCRICAO,
       R.SEXO,
       R.RESULTADO_CLASSIFICACAO RESULTADO
  FROM VELTA_PEC.REGISTRO_ABATE R
  JOIN VELTA_PEC.LOTE_ABATE LA ON LA.ID_LOTE_ABATE = R.ID_LOTE_ABATE
  LEFT JOIN VELTA_PEC.IDADE I ON I.ID_IDADE = R.ID_IDADE
 WHERE R.CODIGO_EMPRESA = :CODIGO_EMPRESA
   AND R.DATA_ABATE = :DATA_ABATE
   AND COALESCE(R.PROCEDENCIA_CALHA, LA.ID_DESTINO_ABATE) IS NULL
 ORDER BY 5 DESC)";

// The same rows: of the whole day, of one registration, or newer than a registration.
enum class Linhas { Dia, Uma, Novas };
std::string Q_SequenciaGerada(Linhas quais) {
    std::string sql = Q_SequenciaGeradaDia;
    if (quais == Linhas::Dia) return sql;
    const std::string dia = "AND R.DATA_ABATE = :DATA_ABATE";
    const std::string filtro = quais == Linhas::Uma
                                   ? " AND R.ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE"
                                   : " AND R.ID_REGISTRO_ABATE > :DESDE";
    // Both branches of the union need the filter, hence the loop. The searched text must match the
    // date condition in the query letter for letter, or the filter is silently left out. The
    // inserted text doesn't contain it, so searching on from i + 1 ends.
    for (std::size_t i = sql.find(dia); i != std::string::npos; i = sql.find(dia, i + 1))
        sql.insert(i + dia.size(), filtro);
    return sql;
}

// A grid row per row of the query, a cell per column of the grid; `maiorId` grows to the
// newest registration read.
std::vector<std::vector<std::string>> linhasDaGrade(db::Query& q, const ui::Control& grade,
                                                    long long& maiorId) {
    std::vector<std::vector<std::string>> linhas;
    linhas.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        std::vector<std::string> linha;
        linha.reserve(grade.columns.size());
        for (const auto& coluna : grade.columns) linha.push_back(q.value(coluna.field).toText());
        linhas.push_back(std::move(linha));
        // Only ever raises the caller's number: a whole read passes 0 to start afresh, LinhasNovas
        // passes the grid's own newest so that it moves on with the rows.
        maiorId = std::max<long long>(maiorId, q.value("ID_REGISTRO_ABATE").toInt());
    }
    return linhas;
}

// Newest first, as the whole day reads; the rows already there stay as they are, so a
// view only adds these.
void poeEmCima(ui::Control& grade, std::vector<std::vector<std::string>> novas) {
    grade.rows.insert(grade.rows.begin(), std::make_move_iterator(novas.begin()),
                      std::make_move_iterator(novas.end()));
    // The selection goes to the newest row, or to -1 when there is none.
    grade.itemIndex = grade.rows.empty() ? -1 : 0;
}

// Whole day's grid at most this often after a registration of the station.
constexpr std::int64_t kGradeCompletaMs = 60000;

}  // namespace

void GradeSequencias::ContaDia(ui::ScreenModel& tela, const Value& empresa,
                               const db::DateTime& dia) {
    db::Query q(
        db_,
        "SELECT COUNT(*) TOTAL, COALESCE(SUM(CASE WHEN R.RESULTADO_CLASSIFICACAO = 'NE' THEN 1 "
        "ELSE 0 END), 0) NE, "
        "COALESCE(SUM(CASE WHEN R.RESULTADO_CLASSIFICACAO = 'EX' THEN 1 ELSE 0 END), 0) EX, "
        "COALESCE(SUM(CASE WHEN R.RESULTADO_CLASSIFICACAO = 'NR' THEN 1 ELSE 0 END), 0) NR, "
        "COALESCE(MAX(R.ID_REGISTRO_ABATE), 0) M "
        "FROM VELTA_PEC.REGISTRO_ABATE R WHERE R.CODIGO_EMPRESA = :CODIGO_EMPRESA AND R.DATA_ABATE "
        "= :DATA_ABATE");
    q.param("CODIGO_EMPRESA").setFloat(numeroOuZero(empresa));
    q.param("DATA_ABATE").setDate(dia);
    q.open();
    // The station's own count belongs to diaContado_ and restarts at 0 on another day; a recount
    // of the same day keeps it.
    if (diaContado_ != dia.dayNumber()) {
        diaContado_ = dia.dayNumber();
        registradosAqui_ = 0;
    }
    // An aggregate without GROUP BY returns one row even for an empty day, and COALESCE turns its
    // NULL sums and maximum into 0.
    totais_ = {q.value("TOTAL").toInt(), q.value("NE").toInt(), q.value("EX").toInt(),
               q.value("NR").toInt()};
    // Assigned rather than raised, so that deleting the newest registration lowers it.
    maiorId_ = q.value("M").toInt();
    diaDosTotais_ = dia.dayNumber();
    MostraTotais(tela);
}

void GradeSequencias::MostraTotais(ui::ScreenModel& tela) const {
    tela["lblTotaisDia"].text = "Hoje: " + std::to_string(registradosAqui_) + " aqui · " +
                                std::to_string(totais_.total) + " no dia · NE " +
                                std::to_string(totais_.ne) + " · EX " + std::to_string(totais_.ex) +
                                " · NR " + std::to_string(totais_.nr);
}

bool GradeSequencias::MudouNoBanco(const Value& empresa, const db::DateTime& dia) {
    if (diaDosTotais_ != dia.dayNumber()) return false;
    db::Query q(db_,
                "SELECT COUNT(*) N, COALESCE(MAX(R.ID_REGISTRO_ABATE), 0) M FROM "
                "VELTA_PEC.REGISTRO_ABATE R "
                "WHERE R.CODIGO_EMPRESA = :CODIGO_EMPRESA AND R.DATA_ABATE = :DATA_ABATE");
    q.param("CODIGO_EMPRESA").setFloat(numeroOuZero(empresa));
    q.param("DATA_ABATE").setDate(dia);
    q.open();
    // Count and newest number are both needed: with 50 rows up to 900, one deletion and a new 901
    // still count 50, but the newest differs.
    return q.value("N").toInt() != totais_.total || q.value("M").toInt() != maiorId_;
}

void GradeSequencias::ContaRegistroAqui(ui::ScreenModel& tela, const Value& empresa,
                                        const db::DateTime& dia, const std::string& resultado,
                                        const Value& idRegistroAbate) {
    // A registration of another day than the one counted starts that day's count.
    if (diaContado_ != dia.dayNumber()) {
        diaContado_ = dia.dayNumber();
        registradosAqui_ = 0;
    }
    // Counted before ContaDia may run: diaContado_ is already this day, so ContaDia keeps the 1
    // instead of resetting it.
    ++registradosAqui_;
    if (diaDosTotais_ != dia.dayNumber()) {
        // The count just read includes the committed registration, so adding it again below would
        // make the total one too high.
        ContaDia(tela, empresa, dia);
        return;
    }
    ++totais_.total;
    // With a null number the newest stays behind, so the next MudouNoBanco can report a change and
    // lead to a new read.
    if (!idRegistroAbate.isNull())
        maiorId_ = std::max<long long>(maiorId_, idRegistroAbate.toInt());
    if (resultado == "NE")
        ++totais_.ne;
    else if (resultado == "EX")
        ++totais_.ex;
    else if (resultado == "NR")
        ++totais_.nr;
    MostraTotais(tela);
}

void GradeSequencias::AtualizaSequenciasGeradas(ui::ScreenModel& tela, const Value& empresa,
                                                const db::DateTime& dia) {
    ContaDia(tela, empresa, dia);
    ui::Control& grade = tela["grdSequenciasGeradas"];
    // With the panel hidden only the totals are renewed; the grid's rows, day and time of last
    // read stay as they were.
    if (!tela["pnlSequenciasGeradas"].visible) return;
    db::Query q(db_, Q_SequenciaGerada(Linhas::Dia));
    q.param("CODIGO_EMPRESA").setFloat(numeroOuZero(empresa));
    q.param("DATA_ABATE").setDate(dia);
    q.open();
    // Starts at 0, not at the grid's last newest, so another day or a deletion can bring the
    // number down.
    long long maior = 0;
    auto linhas = linhasDaGrade(q, grade, maior);
    // The day read again is mostly the grid as it is with newer rows on top: then the
    // view is told only of those, not to build thousands of rows again.
    const bool soEmCima = grade.rowsGeneration != 0 && diaDaGrade_ == dia.dayNumber() &&
                          linhas.size() >= grade.rows.size() &&
                          std::equal(grade.rows.begin(), grade.rows.end(),
                                     linhas.end() - static_cast<std::ptrdiff_t>(grade.rows.size()));
    // Incremented before use, so a numbered grid never has 0, which stands for not yet loaded
    // here.
    if (!soEmCima) grade.rowsGeneration = ++geracoes_;
    grade.rows = std::move(linhas);
    grade.itemIndex = grade.rows.empty() ? -1 : 0;
    maiorIdDaGrade_ = maior;
    diaDaGrade_ = dia.dayNumber();
    // Only whole reads renew this time, so a steady flow of added rows can't put off the next one.
    gradeCompletaEm_ = clock_.milliseconds();
    gradeLida_ = true;
}

std::vector<std::vector<std::string>> GradeSequencias::LinhasNovas(const ui::Control& grade,
                                                                   const Value& empresa,
                                                                   const db::DateTime& dia,
                                                                   const Value& idRegistroAbate) {
    // A null number means the registration isn't known, so everything above the grid's newest is
    // read. Each query text holds just one of the two parameters bound below.
    db::Query q(db_, Q_SequenciaGerada(idRegistroAbate.isNull() ? Linhas::Novas : Linhas::Uma));
    q.param("CODIGO_EMPRESA").setFloat(numeroOuZero(empresa));
    q.param("DATA_ABATE").setDate(dia);
    if (idRegistroAbate.isNull())
        q.param("DESDE").setFloat(static_cast<double>(maiorIdDaGrade_));
    else
        q.param("ID_REGISTRO_ABATE").setFloat(numeroOuZero(idRegistroAbate));
    q.open();
    return linhasDaGrade(q, grade, maiorIdDaGrade_);
}

void GradeSequencias::AcrescentaSequenciaGerada(ui::ScreenModel& tela, const Value& empresa,
                                                const db::DateTime& dia,
                                                const Value& idRegistroAbate) {
    if (!tela["pnlSequenciasGeradas"].visible) return;
    // The limit is inclusive: 59999 ms after the last whole read the row is added on top, at 60000
    // the day is read again.
    if (!gradeLida_ || diaDaGrade_ != dia.dayNumber() ||
        clock_.milliseconds() - gradeCompletaEm_ >= kGradeCompletaMs) {
        AtualizaSequenciasGeradas(tela, empresa, dia);
        return;
    }
    ui::Control& grade = tela["grdSequenciasGeradas"];
    poeEmCima(grade, LinhasNovas(grade, empresa, dia, idRegistroAbate));
}

void GradeSequencias::AcrescentaNovas(ui::ScreenModel& tela, const Value& empresa,
                                      const db::DateTime& dia) {
    if (!tela["pnlSequenciasGeradas"].visible || !gradeLida_ || diaDaGrade_ != dia.dayNumber()) {
        AtualizaSequenciasGeradas(tela, empresa, dia);
        return;
    }
    ui::Control& grade = tela["grdSequenciasGeradas"];
    auto novas = LinhasNovas(grade, empresa, dia, Value());
    // Counted after the rows are read, to check them. Say the grid ends at 100, another station
    // commits 101 and this one adds 102: the newest is now 102, so 101 isn't among the new rows,
    // the count comes out one short and the whole day is read.
    ContaDia(tela, empresa, dia);
    // A registration deleted, or one committed late under an older number: only the
    // whole day shows it right.
    if (grade.rows.size() + novas.size() != static_cast<std::size_t>(totais_.total)) {
        AtualizaSequenciasGeradas(tela, empresa, dia);
        return;
    }
    // Without new rows the grid is left alone, which also keeps the user's selection.
    if (!novas.empty()) poeEmCima(grade, std::move(novas));
}

}  // namespace controlpoint
