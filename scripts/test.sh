#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test on SQLite and PostgreSQL:
# the format check, the lint, the suite (in C and under the plant's locale), the suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded parts
# under ThreadSanitizer. Each step says how long it took.
# A PostgreSQL server can be given in CONTROLPOINT_TEST_PG (a libpq connection
# string of a user that may create databases); without one a private cluster is
# started for the run and removed afterwards.
# CONTROLPOINT_QUICK=1 runs the format check, the build and the suite only.
set -euo pipefail
cd "$(dirname "$0")/.."

inicio=$SECONDS
passo() {
  local nome=$1
  shift
  local t0=$SECONDS
  echo "test: $nome"
  "$@"
  echo "test: $nome took $((SECONDS - t0)) s"
}

passo "setup" bash scripts/setup.sh
# The sources keep the project's format (.clang-format): a change that does not is
# refused before anything is built.
passo "format check" bash -c "git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror"
passo "build" bash -c "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build -j 2"
# The board's browser test drives the machine's Chromium through an npm client
# (node and npm come with the machine).
passo "browser client" bash -c "cd tests/board/navegador && npm ci --no-audit --no-fund --silent"

# Every source of ours, by the build's own compile commands (.clang-tidy says which
# checks and why); a finding fails the run, a long function is only reported.
lint() {
  run-clang-tidy -p build -j 2 -quiet "^$(pwd)/(src|apps|tests|bench)/.*\.cpp$" >build/lint.log 2>&1 || {
    grep -E "(warning|error):" build/lint.log | sort -u
    echo "test: lint found the faults above (whole output in build/lint.log)"
    return 1
  }
  grep -E "warning:" build/lint.log | sort -u || true
}

quick=${CONTROLPOINT_QUICK:-0}
if [[ $quick != 1 ]]; then
  passo "lint" lint
fi

if [[ -z ${CONTROLPOINT_TEST_PG:-} ]]; then
  pgdir=$(mktemp -d /tmp/controlpoint-pg.XXXXXX)
  chmod 755 "$pgdir"
  trap 'bash scripts/private-postgres.sh stop "$pgdir/cluster"; rm -rf "$pgdir"' EXIT
  CONTROLPOINT_TEST_PG=$(bash scripts/private-postgres.sh start "$pgdir/cluster")
  export CONTROLPOINT_TEST_PG
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The stations' logs of the run stay out of the user's own log folder.
if [[ -z ${CONTROLPOINT_LOG_DIR:-} ]]; then
  CONTROLPOINT_LOG_DIR=$(mktemp -d /tmp/controlpoint-log.XXXXXX)
  export CONTROLPOINT_LOG_DIR
fi
passo "suite" ctest --test-dir build --output-on-failure -j 2
# Once more under the plant's locale (decimal comma), when the machine has it.
if locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; then
  LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 passo "suite under pt_BR.UTF-8" \
    ctest --test-dir build --output-on-failure -j 2
fi
if [[ $quick == 1 ]]; then
  echo "test: all done in $((SECONDS - inicio)) s"
  exit 0
fi

# The Debian package as a plant installs it: built, installed with apt-get, its
# programs run from /usr/bin, then purged (scripts/package-test.sh; root only).
passo "package" bash scripts/package-test.sh build

# Sanitizer builds: light optimisation and line tables only, no benchmarks. A report
# stops the program, so it fails its test.
sanitizado() {
  local pasta=$1 sanitizers=$2
  shift 2
  cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCONTROLPOINT_SANITIZE="$sanitizers" -DCONTROLPOINT_BENCH=OFF >/dev/null
  cmake --build "$pasta" -j 2 "$@"
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
passo "build with AddressSanitizer and UndefinedBehaviorSanitizer" \
  sanitizado build-asan address,undefined
# One program at a time: two instrumented programs on two cores slow the window and
# hand-off tests past what their screens wait for.
# The plant's own runs (the README's plant, the failover) feed keys to real windows at
# an operator's pace; an instrumented screen is slower than any operator's, refuses the
# keys that come while it works (as it should) and the run would measure the
# instrumentation. They run in the two suites above.
passo "suite under AddressSanitizer and UndefinedBehaviorSanitizer" \
  ctest --test-dir build-asan --output-on-failure -j 1 -E '^(readme_plant|failover_plant)$'
# The threads: the database's own (a session opened aside, a statement cancelled), the
# station's (the EcoTrace hand-off and label writes run aside, the reconnection probe,
# stations as threads) and the window's while they run. Each test program that runs
# them carries the CTest label `threads` and names its threaded cases
# (tests/CMakeLists.txt); built with ThreadSanitizer it runs those only, and the target
# threads_tests builds them. The board's threads live in the system's prebuilt HTTP
# library, whose threads ThreadSanitizer cannot join without crashing inside the C
# library (a ten-line program does the same), so the board's programs carry no label
# and are left to the other runs.
passo "build with ThreadSanitizer" \
  sanitizado build-tsan thread --target threads_tests
passo "threads under ThreadSanitizer" \
  ctest --test-dir build-tsan --output-on-failure -j 1 -L threads
echo "test: all done in $((SECONDS - inicio)) s"
