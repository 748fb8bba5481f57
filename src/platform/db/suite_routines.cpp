#include "suite_routines.h"

namespace db {

const std::vector<SuiteRoutine>& suiteRoutines() {
    static const std::vector<SuiteRoutine> routines = {
    };
    return routines;
}

}  // namespace db
