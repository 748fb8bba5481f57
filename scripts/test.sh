#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test on SQLite and PostgreSQL.
# A PostgreSQL server can be given in CONTROLPOINT_TEST_PG (a libpq connection
# string of a user that may create databases); without one a private cluster is
# started for the run and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The sources keep the project's format (.clang-format): a change that does not is
# refused before anything is built.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 2
# The board's browser test drives the machine's Chromium through an npm client
# (node and npm come with the machine).
(cd tests/board/navegador && npm ci --no-audit --no-fund --silent)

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
ctest --test-dir build --output-on-failure -j 2
# Once more under the plant's locale (decimal comma), when the machine has it.
if locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; then
  echo "test: again under pt_BR.UTF-8"
  LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 ctest --test-dir build --output-on-failure -j 2
fi
