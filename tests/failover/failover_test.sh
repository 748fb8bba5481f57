#!/usr/bin/env bash
# A plant on two PostgreSQL servers, the second a synchronous hot standby of the first.
# One station registers animals in a real window on a virtual screen and a board
# shows them, both through one multi-host connection string. The primary is stopped
# as a power cut would stop it, the standby promoted, and the same station goes on:
# every animal it confirmed must be on the new primary once, with no sequence twice,
# and the board must show the animals stored after the switch.
#
#   failover_test.sh HOST BOARD DB_TOOL OUT_DIR
#
# Exits 77 (skipped) when the virtual screen, xdotool or the server's programs are
# missing. Prints its figures and the paths of its screenshots.
set -euo pipefail

host_bin=${1:?controlpoint-host}
board_bin=${2:?controlpoint-board}
db_tool=${3:?controlpoint-db}
out=${4:?output folder}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
private_pg="$source_dir/scripts/private-postgres.sh"

for program in Xvfb openbox xdotool import curl psql; do
  command -v "$program" >/dev/null || { echo "failover: $program is missing: skipped"; exit 77; }
done
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
for program in initdb pg_ctl pg_basebackup; do
  [[ -n $pg_bin && -x $pg_bin/$program ]] || { echo "failover: the server's $program is missing: skipped"; exit 77; }
done
# shellcheck source-path=SCRIPTDIR source=../support/estacao_x.sh
source "$source_dir/tests/support/estacao_x.sh"
display=$(xe_display_free 121 150) || { echo "failover: no free display in :121-:150: skipped"; exit 77; }

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /tmp/controlpoint-failover.XXXXXX)
# The server runs as the postgres user when the test runs as root.
chmod 755 "$work"
host_pid="" board_pid=""

cleanup() {
  local pid
  for pid in $host_pid $board_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $host_pid $board_pid; do
    wait "$pid" 2>/dev/null || true
  done
  xe_display_stop
  bash "$private_pg" stop "$work/standby" || true
  bash "$private_pg" stop "$work/primary" || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "failover: FAILED: $*" >&2
  xe_shot "$out/failed.png" 2>/dev/null && echo "failover: screen at the failure: $out/failed.png" >&2
  [[ -f $out/station.log ]] || cat "$work"/log/controlpoint*.log >"$out/station.log" 2>/dev/null || true
  exit 1
}

now_ms() { date +%s%3N; }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# --- Two servers: the primary's commits wait until the standby has them. -------------
# Ports of their own: a private server started elsewhere on the machine must not take
# the stopped primary's port, where the stations would find a server that refuses
# their password (libpq then tries no further host).
export PRIVATE_PG_FIRST_PORT=56432
primary=$(bash "$private_pg" start "$work/primary") || fail "the primary did not start"
standby_port=$(bash "$private_pg" start-standby "$work/primary" "$work/standby") \
  || fail "the standby did not start"
bash "$private_pg" synchronous "$work/primary" "$work/standby" \
  || fail "the primary did not become synchronous"
primary_port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' <<<"$primary")
password=${primary##*password=}
direct_primary="host=127.0.0.1 port=$primary_port user=postgres password=$password dbname=plant"
direct_standby="host=127.0.0.1 port=$standby_port user=postgres password=$password dbname=plant"
both="host=127.0.0.1,127.0.0.1 port=$primary_port,$standby_port dbname=plant user=postgres"
both+=" password=$password target_session_attrs=read-write"
echo "failover: primary on port $primary_port, synchronous standby on port $standby_port"

"$db_tool" demo "$direct_primary" >"$out/demo.log" 2>&1 || { cat "$out/demo.log"; fail "the demo plant was not seeded"; }

sql() {
  psql -X -q -At -v ON_ERROR_STOP=1 "$1" -c "$2"
}
today=$(sql "$direct_primary" "SELECT CURRENT_DATE")
# The day's registrations as "sequence tag" lines.
registrations() {
  sql "$1" "SELECT sequencia_abate || ' ' || numero_brinco FROM velta_pec.registro_abate
             WHERE data_abate = DATE '$today' ORDER BY sequencia_abate, numero_brinco"
}

# --- The board, on the same two servers. --------------------------------------------
export CONTROLPOINT_SETTINGS="$work/nenhum.conf"
unset CONTROLPOINT_STATION CONTROLPOINT_ROLE_PASSWORD CONTROLPOINT_BOARD_TOKEN ClientName
"$board_bin" --port 0 "$both" >"$out/board.log" 2>&1 &
board_pid=$!
board_url=""
for ((t = 0; t < 100; t++)); do
  board_url=$(sed -n 's|^Quadro em \(http://[^ ]*\)$|\1|p' "$out/board.log")
  [[ -n $board_url ]] && break
  kill -0 "$board_pid" 2>/dev/null || { cat "$out/board.log"; fail "the board ended at its start"; }
  sleep 0.1
done
[[ -n $board_url ]] || fail "the board did not say where it listens within 10 s"

# Waits up to SECS for the board's day of registrations to hold every tag given.
board_shows() {
  local secs=$1 t tag csv missing
  shift
  for ((t = 0; t < secs * 2; t++)); do
    csv=$(curl -s --max-time 5 "${board_url}registros.csv" || true)
    missing=""
    for tag in "$@"; do
      grep -q "\"$tag\"" <<<"$csv" || missing+=" $tag"
    done
    [[ -z $missing ]] && return 0
    sleep 0.5
  done
  echo "failover: the board does not show:$missing" >&2
  return 1
}

# --- The station, in its window. ----------------------------------------------------
xe_display_start "$display" || fail "no virtual screen :$display"
mkdir -p "$work/tmp" "$work/log"
QT_QPA_PLATFORM=xcb CONTROLPOINT_STARTUP_ERRORS=stderr TMPDIR="$work/tmp" \
  CONTROLPOINT_LOG_DIR="$work/log" CONTROLPOINT_PORT_TSPRN="$work/etiqueta-identificacao.prn" \
  "$host_bin" --server "$both" --company 1 >"$out/host.log" 2>&1 &
host_pid=$!
window=$(xe_window "$host_pid" 60) || { cat "$out/host.log"; fail "no station window"; }
station_log() { cat "$work"/log/controlpoint*.log 2>/dev/null || true; }
# The driver waits for the screen's own answers in that log.
export XE_LOG_DIR="$work/log"

# The station's own word for a stored animal: "CONFIRMADO! Seq. N" or, for a commit
# that got no answer and was found stored afterwards, "…: GRAVADA". As "sequence tag".
confirmed() {
  station_log | sed -n -e 's/.* seq=\([0-9]*\) | CONFIRMADO! Seq\. [0-9]* .*(brinco \([0-9]*\))$/\1 \2/p' \
    -e 's/.* seq=\([0-9]*\) | .*: GRAVADA.*(brinco \([0-9]*\))$/\1 \2/p'
}
is_confirmed() { confirmed | grep -q " $1\$"; }
# The log's own time of the line that confirmed TAG, in epoch milliseconds.
confirmed_at() {
  local line
  line=$(station_log | grep -E "(CONFIRMADO! Seq\.|: GRAVADA).*\(brinco $1\)$" | head -n 1)
  date -d "${line:0:23}" +%s%3N
}
wait_confirmed() {
  local tag=$1 secs=$2 t
  for ((t = 0; t < secs * 5; t++)); do
    is_confirmed "$tag" && return 0
    sleep 0.2
  done
  return 1
}

tags=(1055200014829131 1055200019748686 1055200016346283 1055200017238611 1055200025856212 0520000011873816)

xe_lot "$window"
for tag in "${tags[@]:0:3}"; do
  xe_animal "$window" "$tag"
  wait_confirmed "$tag" 20 || fail "the station did not confirm $tag on the primary"
done
board_shows 30 "${tags[@]:0:3}" || fail "the board does not show the animals of the primary"
xe_shot "$out/1-before-failover.png"
before=$(registrations "$direct_primary")
rows_before=$(wc -l <<<"$before")

# --- The primary goes away at once, with the next animal read and not yet confirmed.
first=${tags[3]}
xe_keys "$window" F2
xe_type "$window" "$first"
answered=$(xe_log_count "Brinco OK")
xe_keys "$window" Return
xe_log_wait "Brinco OK" "$answered" 0.5 || fail "the station did not take $first"
xe_keys "$window" F9 Down F10 Down
stop_ms=$(now_ms)
bash "$private_pg" halt "$work/primary" || fail "the primary did not stop"
echo "failover: primary stopped at once (immediate) with $rows_before registrations of the day"
xe_keys "$window" F12
for ((t = 0; t < 100; t++)); do
  station_log | grep -q "Sem conexão" && break
  sleep 0.2
done
xe_shot "$out/2-primary-down.png"
is_confirmed "$first" && fail "the station confirmed $first with no server to write to"
station_log | grep -q "Sem conexão" || fail "the station did not say it lost the database in 20 s"

bash "$private_pg" promote "$work/standby" || fail "the standby was not promoted"
promoted_ms=$(now_ms)
echo "failover: standby promoted $(seconds $((promoted_ms - stop_ms))) s after the stop"

# The operator waits for the screen to say the link is back, then repeats the F12
# the station refused.
for ((t = 0; t < 300; t++)); do
  station_log | grep -q "Conexão restabelecida" && break
  sleep 0.2
done
station_log | grep -q "Conexão restabelecida" \
  || fail "the station did not say its link came back within 60 s of the promotion"
back_ms=$(now_ms)
xe_shot "$out/3-reconnected.png"
repeats=0
until is_confirmed "$first"; do
  ((repeats < 5)) || fail "five F12 after the link came back and $first is still not stored"
  xe_keys "$window" F12
  repeats=$((repeats + 1))
  wait_confirmed "$first" 10 || true
done
first_ms=$(confirmed_at "$first")
xe_shot "$out/4-first-after-failover.png"
for tag in "${tags[@]:4}"; do
  xe_animal "$window" "$tag"
  wait_confirmed "$tag" 20 || fail "the station did not confirm $tag on the new primary"
done
xe_shot "$out/5-after-failover.png"

# --- What the new primary holds. ----------------------------------------------------
station_log >"$out/station.log"
after=$(registrations "$direct_standby")
rows_after=$(wc -l <<<"$after")
printf '%s\n' "$before" >"$out/rows-before.txt"
printf '%s\n' "$after" >"$out/rows-after.txt"
problems=()
while read -r row; do
  grep -qxF "$row" <<<"$after" || problems+=("registered before the failover, missing after it: $row")
done <<<"$before"
while read -r seq tag; do
  [[ -n $tag ]] || continue
  n=$(sql "$direct_standby" "SELECT count(*) FROM velta_pec.registro_abate
                              WHERE data_abate = DATE '$today' AND numero_brinco = '$tag'")
  [[ $n == 1 ]] || problems+=("confirmed by the station as seq. $seq, on the new primary $n times: $tag")
  grep -qxF "$seq $tag" <<<"$after" || problems+=("confirmed as seq. $seq, stored otherwise: $tag")
done < <(confirmed)
doubles=$(cut -d ' ' -f 1 <<<"$after" | sort | uniq -d | tr '\n' ' ')
[[ -z $doubles ]] || problems+=("sequences given twice: $doubles")
for tag in "${tags[@]}"; do
  is_confirmed "$tag" || problems+=("never confirmed by the station: $tag")
done
board_shows 60 "${tags[@]:3}" || problems+=("the reconnected board does not show the new animals")
# The CSV is read at each request, the page's data once a second: the total may come a
# read later.
for ((t = 0; t < 50; t++)); do
  curl -s --max-time 5 "${board_url}api/quadro" >"$out/board.json" || true
  board_total=$(sed -n 's/.*"totais":{"total":\([0-9]*\).*/\1/p' "$out/board.json")
  [[ $board_total == "$rows_after" ]] && break
  sleep 0.2
done
[[ $board_total == "$rows_after" ]] \
  || problems+=("the board counts ${board_total:-nothing} animals of the day, the new primary $rows_after")

echo "failover: registrations of the day: $rows_before before the failover, $rows_after after"
echo "failover: first animal stored on the new primary $(seconds $((first_ms - stop_ms))) s after the primary stopped"
echo "failover:   of which: promotion $(seconds $((promoted_ms - stop_ms))) s (after the refused F12), the screen saying the link is back $(seconds $((back_ms - promoted_ms))) s, then $repeats F12 ($(seconds $((first_ms - back_ms))) s)"
echo "failover: screenshots:"
for shot in "$out"/*.png; do echo "  $shot"; done
echo "failover: station log $out/station.log, board data $out/board.json"
if ((${#problems[@]} > 0)); then
  printf 'failover: %s\n' "${problems[@]}" >&2
  fail "${#problems[@]} problem(s) on the new primary"
fi
echo "failover: every confirmed animal is on the new primary once; no sequence twice"
