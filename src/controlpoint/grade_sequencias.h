#pragma once
// The day grid ("Sequências Geradas") and the day's totals of the status strip. The
// grid gains on top each registration of this station and, when the day changed, the
// other stations' newer than its newest; the whole day is read again on a lot choice,
// after a refusal, after a change of the slaughter date, when the day changed
// otherwise than by newer registrations and at the first registration a minute or
// more after the last whole read.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/sys/clock.h"
#include "records/records.h"
#include "ui/screen_model.h"

namespace controlpoint {

class GradeSequencias {
  public:
    GradeSequencias(db::Connection& db, const sys::Clock& clock) : db_(db), clock_(clock) {}

    // The whole day into grdSequenciasGeradas (when its panel shows) and the totals.
    void AtualizaSequenciasGeradas(ui::ScreenModel& tela, const Value& empresa,
                                   const db::DateTime& dia);
    // One registration of this station on top, or the whole day when it is due.
    void AcrescentaSequenciaGerada(ui::ScreenModel& tela, const Value& empresa,
                                   const db::DateTime& dia, const Value& idRegistroAbate);
    // The day changed in the database: the rows newer than the grid's newest go on top
    // when they are all the day gained, else the whole day is read again.
    void AcrescentaNovas(ui::ScreenModel& tela, const Value& empresa, const db::DateTime& dia);
    // The day's totals into lblTotaisDia: this station's since the screen opened on
    // that day (registrations carry no station), the whole day's, NE and EX.
    void ContaDia(ui::ScreenModel& tela, const Value& empresa, const db::DateTime& dia);
    // A registration of this station was committed on that day with that result: the
    // totals grow by it without reading the day again (other stations' animals come
    // with the next whole read).
    void ContaRegistroAqui(ui::ScreenModel& tela, const Value& empresa, const db::DateTime& dia,
                           const std::string& resultado, const Value& idRegistroAbate);
    // Whether the day holds other registrations than those counted (another station's,
    // or one deleted): one cheap query. False until the day was read whole.
    bool MudouNoBanco(const Value& empresa, const db::DateTime& dia);
    // The grid shows another day from now: the next registration reads it whole.
    void Esquece() { gradeLida_ = false; }

  private:
    db::Connection& db_;
    const sys::Clock& clock_;
    std::int64_t gradeCompletaEm_ = 0;
    bool gradeLida_ = false;
    long long registradosAqui_ = 0;
    long long diaContado_ = -1;
    // The day's totals as last read and grown since, and the day they belong to.
    struct Totais {
        long long total = 0, ne = 0, ex = 0, nr = 0;
    } totais_;
    long long diaDosTotais_ = -1;
    long long maiorId_ = 0;
    // The newest registration in the grid, the day it shows, and the number the grid's
    // rows go under while they only grow on top.
    long long maiorIdDaGrade_ = 0;
    long long diaDaGrade_ = -1;
    std::uint64_t geracoes_ = 0;
    void MostraTotais(ui::ScreenModel& tela) const;
    // The day's rows newer than the grid's newest, newest first; or one registration's.
    std::vector<std::vector<std::string>> LinhasNovas(const ui::Control& grade,
                                                      const Value& empresa, const db::DateTime& dia,
                                                      const Value& idRegistroAbate);
};

}  // namespace controlpoint
