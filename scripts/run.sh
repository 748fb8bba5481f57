#!/usr/bin/env bash
# Installs what is missing, builds, makes sure the embedded demo database
# (demo/plant.db) holds today's slaughter day, and opens the control point on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 2

mkdir -p demo
database=demo/plant.db
# Seeds on the first run; on a later day the tool keeps the earlier file aside and
# seeds today's.
build/apps/controlpoint-db demo "$database"


# The demo station's system printer is a file of the module's folder, beside the
# leather labels; point a real station at CUPS by leaving CONTROLPOINT_PORT_TSPRN unset.
# The module's folder is the user's own, as the module finds it.
if [[ -n ${TMPDIR:-} && -d $TMPDIR ]]; then
  labels="$TMPDIR/CORVANTA"
elif [[ -n ${XDG_RUNTIME_DIR:-} && -d $XDG_RUNTIME_DIR ]]; then
  labels="$XDG_RUNTIME_DIR/CORVANTA"
else
  labels="/tmp/CORVANTA-$(id -u)"
fi
mkdir -p -m 700 "$labels"
export CONTROLPOINT_PORT_TSPRN=${CONTROLPOINT_PORT_TSPRN:-$labels/etiqueta-identificacao.prn}

if [[ -x build/apps/controlpoint-host ]]; then
  exec build/apps/controlpoint-host --server "$database" --company 1 "$@"
fi
echo "The demo plant is ready in $database; the control point screen is not built yet."
