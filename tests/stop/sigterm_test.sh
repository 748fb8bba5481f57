#!/usr/bin/env bash
# A station asked to end (SIGTERM, as a session's end or the service manager sends it)
# while its F12 waits for a print server that takes the connection and never answers:
# the process must end soon after, and the animal whose label never printed must not
# stay stored. The station runs in a real window on a virtual screen, fed keys.
#
#   sigterm_test.sh HOST DB_TOOL OUT_DIR
#
# Exits 77 (skipped) when the virtual screen or xdotool are missing. Prints how long
# the process took to end after the signal.
set -euo pipefail

host_bin=${1:?controlpoint-host}
db_tool=${2:?controlpoint-db}
out=${3:?output folder}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for program in Xvfb openbox xdotool import socat sqlite3; do
  command -v "$program" >/dev/null || { echo "sigterm: $program is missing: skipped"; exit 77; }
done
# shellcheck source-path=SCRIPTDIR source=../support/estacao_x.sh
source "$source_dir/tests/support/estacao_x.sh"
display=$(xe_display_free 151 170) || { echo "sigterm: no free display in :151-:170: skipped"; exit 77; }

rm -rf "$out"
mkdir -p "$out"
host_pid="" silent_pid=""
cleanup() {
  [[ -n $host_pid ]] && kill -KILL "$host_pid" 2>/dev/null
  [[ -n $silent_pid ]] && kill "$silent_pid" 2>/dev/null
  xe_display_stop
}
trap cleanup EXIT

"$db_tool" demo "$out/plant.db" >/dev/null
# A print server that takes the connection and never answers.
port=$((20000 + RANDOM % 20000))
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" EXEC:"sleep 120" &
silent_pid=$!

xe_display_start "$display"
export CUPS_SERVER=127.0.0.1:$port CONTROLPOINT_PORT_TSPRN=cups LPDEST=etiquetadora
export CONTROLPOINT_LOG_DIR=$out/log XE_LOG_DIR=$out/log CONTROLPOINT_FULLSCREEN=0
# The suite runs the rest without a window system; this station has a real window.
export QT_QPA_PLATFORM=xcb CONTROLPOINT_STARTUP_ERRORS=stderr
"$host_bin" --server "$out/plant.db" --company 1 >"$out/host.out" 2>&1 &
host_pid=$!
w=$(xe_window "$host_pid")
xe_lot "$w"
tag=1055200014829131
xe_keys "$w" F2
xe_type "$w" "$tag"
xe_keys "$w" Return
for ((t = 0; t < 100; t++)); do
  grep -q "Brinco OK" "$out"/log/*.log 2>/dev/null && break
  sleep 0.1
done
xe_keys "$w" F9 Down F10 Down F12
for ((t = 0; t < 100; t++)); do
  grep -q "Gravando" "$out"/log/*.log 2>/dev/null && break
  sleep 0.1
done
sleep 0.5  # the label's wait for the print server is under way
start=$(date +%s%N)
kill -TERM "$host_pid"
# A deadline for the check itself, not a figure the test holds the station to.
for ((t = 0; t < 300 && $(kill -0 "$host_pid" 2>/dev/null && echo 1 || echo 0) == 1; t++)); do
  sleep 0.05
done
end=$(date +%s%N)
if kill -0 "$host_pid" 2>/dev/null; then
  echo "sigterm: the station was still running 15 s after SIGTERM"
  exit 1
fi
wait "$host_pid" || true
host_pid=""
echo "[ sigterm  ] the station ended $(((end - start) / 1000000)) ms after SIGTERM, during a label's wait"
stored=$(sqlite3 "$out/plant.db" "SELECT COUNT(*) FROM registro_abate WHERE numero_brinco = '$tag'")
if [[ $stored != 0 ]]; then
  echo "sigterm: the animal stayed stored without its label"
  exit 1
fi
grep -q "NÃO GRAVADA" "$out"/log/*.log || { echo "sigterm: the log does not say the animal was not stored"; exit 1; }
echo "sigterm: ok"
