#!/usr/bin/env bash
# The README's PostgreSQL plant, run as the README writes it: the commands come from its
# code blocks ("Running on PostgreSQL", "Setting up a station", "The supervisor's board",
# "The database tool", "Upgrading, backing up, restoring"), on a private server, with
#   sudo -u postgres CMD  -> CMD as the private server's superuser (PGHOST… of that command)
#   db.plant, plant-db    -> 127.0.0.1 and the private server's port
#   controlpoint-NAME     -> the programs given here (also when written build/apps/…)
# and the README's own sample passwords. Two stations open in real windows on a virtual
# screen and store an animal each by keys, the board shows them in Chromium, the plant
# is dumped and restored, and a plant made by the previous release (fixtures/) is
# brought up to date and registers again.
#
#   plant_test.sh SOURCE_DIR DB_TOOL HOST BOARD OUT_DIR
#
# Every step says whether it passed; a step whose earlier step failed is not run. The
# screenshots and every program's output stay in OUT_DIR. Exit 77: this machine lacks
# the virtual screen, Chromium or PostgreSQL's server.
set -uo pipefail

source_dir=${1:?source folder}
db_tool=${2:?controlpoint-db}
host_program=${3:?controlpoint-host}
board_program=${4:?controlpoint-board}
out=${5:?output folder}
db_tool=$(realpath "$db_tool") host_program=$(realpath "$host_program")
board_program=$(realpath "$board_program") out=$(realpath -m "$out")
readme=$source_dir/README.md
fixture=$source_dir/tests/readme/fixtures/plant-previous-release.sql
browser_client=$source_dir/tests/board/navegador

# shellcheck source=readme_blocks.sh
source "$source_dir/tests/readme/readme_blocks.sh"
# shellcheck source=../support/estacao_x.sh
source "$source_dir/tests/support/estacao_x.sh"

missing=()
for p in Xvfb openbox xdotool import node psql pg_dump pg_restore createdb perl socat; do
  command -v "$p" >/dev/null || missing+=("$p")
done
[[ -x ${CHROMIUM:-/usr/bin/chromium} ]] || missing+=("chromium")
compgen -G "/usr/lib/postgresql/*/bin/initdb" >/dev/null || missing+=("PostgreSQL server (initdb)")
if ((${#missing[@]})); then
  echo "readme_plant: skipped, this machine lacks: ${missing[*]}"
  exit 77
fi

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /tmp/readme-plant.XXXXXX)
chmod 755 "$work"
cd "$work" || exit 1
# What the plant's own environment would not hold: the suite's settings win over files.
unset CONTROLPOINT_ROLE_PASSWORD CONTROLPOINT_BOARD_TOKEN CONTROLPOINT_SETTINGS PGPASSWORD PGUSER \
  PGHOST PGPORT PGDATABASE

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  xe_display_stop
  bash "$source_dir/scripts/private-postgres.sh" stop "$work/pg"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

say() { printf 'readme_plant: %s\n' "$*"; }
fail() {
  printf 'readme_plant: %s\n' "$*" >&2
  return 1
}

# ---- steps: each passes, fails, or is not run because one it needs did not pass
declare -A result
order=()
step() {
  local name=$1 needs=$2 n
  shift 2
  order+=("$name")
  for n in $needs; do
    if [[ ${result[$n]:-} != passed ]]; then
      result[$name]="not run (needs $n)"
      say "---- $name: not run, step $n did not pass"
      return
    fi
  done
  say "---- $name"
  local t0=$SECONDS
  if "$@"; then
    result[$name]=passed
    say "---- $name: passed ($((SECONDS - t0)) s)"
  else
    result[$name]=FAILED
    say "---- $name: FAILED ($((SECONDS - t0)) s)"
  fi
}

# ---- the README's lines, made to run here
su_conn=$(bash "$source_dir/scripts/private-postgres.sh" start "$work/pg") || {
  echo "readme_plant: the private PostgreSQL server did not start" >&2
  exit 1
}
pg_port=$(sed -E 's/.*port=([0-9]+).*/\1/' <<<"$su_conn")
su_password=$(sed -E 's/.*password=([^ ]+).*/\1/' <<<"$su_conn")
su_env="env PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=postgres PGPASSWORD=$su_password"
here="host=127.0.0.1 port=$pg_port"

localised() {
  local c=$1
  c=${c//sudo -u postgres /$su_env }
  c=${c//host=db.plant/$here}
  c=${c//host=plant-db/$here}
  c=${c//-h db.plant/-h 127.0.0.1 -p $pg_port}
  c=${c//-h plant-db/-h 127.0.0.1 -p $pg_port}
  if [[ $c == *db.plant* || $c == *plant-db* || $c == *sudo* || $c == *build/apps/* ]]; then
    fail "a README line names the server or a program in a way this test does not substitute: $1"
    return 1
  fi
  # The programs where they stand as commands, not inside paths or unit names.
  c=$(sed -E 's#(^|[[:space:]|;&(])controlpoint-(db|host|board)([[:space:]]|$)#\1@PROGRAM-\2@\3#g' <<<"$c")
  c=${c//@PROGRAM-db@/$(printf %q "$db_tool")}
  c=${c//@PROGRAM-host@/$(printf %q "$host_program")}
  c=${c//@PROGRAM-board@/$(printf %q "$board_program")}
  printf '%s' "$c"
}

# Runs one README line in this shell (its exports stay, as in the admin's shell); its
# output goes to the log and here.
readme_run() {
  local line=$1 log=$2 c rc
  c=$(localised "$line") || return 1
  say "\$ $line"
  eval "$c" >"$log" 2>&1
  rc=$?
  sed 's/^/    | /' "$log"
  ((rc == 0)) || fail "status $rc from the README line: $line"
}

sql() { psql "$su_conn dbname=$1" -v ON_ERROR_STOP=1 -XAtq -c "$2"; }

# ---- the plant of "Running on PostgreSQL"
pg_section="Running on PostgreSQL"
plant_db=""
station_logins=()
declare -A login_password

step_roles() {
  rb_block "$pg_section" 'sudo -u postgres psql -c "CREATE ROLE' || return 1
  local line n=0
  for line in "${RB_FOUND[@]}"; do
    readme_run "$line" "$out/roles-$((++n)).log" || return 1
    if [[ $line =~ CREATE\ ROLE\ ([a-z0-9_]+)\ LOGIN\ NOINHERIT\ PASSWORD\ \'([^\']*)\' ]]; then
      station_logins+=("${BASH_REMATCH[1]}")
      login_password[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
    fi
  done
  ((${#station_logins[@]} >= 2)) ||
    fail "the README's roles block makes ${#station_logins[@]} NOINHERIT station logins; the test runs two stations"
  local want got
  want=$'plantadmin|t|t|t\nvelta_user|f|f|t'
  got=$(sql postgres "SELECT rolname, rolcanlogin, rolcreatedb, rolinherit FROM pg_roles
                      WHERE rolname IN ('velta_user', 'plantadmin') ORDER BY 1") || return 1
  [[ $got == "$want" ]] ||
    fail "the roles after the README's block are"$'\n'"$got"$'\n'"expected"$'\n'"$want" || return 1
  for line in "${station_logins[@]}"; do
    got=$(sql postgres "SELECT rolcanlogin::text || rolinherit::text FROM pg_roles WHERE rolname = '$line'")
    [[ $got == truefalse ]] || fail "the station login $line is not a NOINHERIT login ($got)" || return 1
  done
}

step_demo() {
  rb_block "$pg_section" 'controlpoint-db demo' || return 1
  local line n=0
  for line in "${RB_FOUND[@]}"; do
    readme_run "$line" "$out/demo-$((++n)).log" || return 1
    [[ $line =~ dbname=([a-z0-9_]+) ]] && plant_db=${BASH_REMATCH[1]}
  done
  [[ -n ${plant_db:-} ]] || fail "the README's demo line names no dbname=" || return 1
  [[ ${PGPASSWORD:-} ]] || fail "the README's demo block sets no PGPASSWORD for plantadmin" || return 1
  plantadmin_password=$PGPASSWORD
  # The README says what a login that may only create databases is told about the
  # board's role; the demo's output must say it.
  local note
  note=$(rb_prose "The supervisor's board" '"Note: [^"…]*' 2>/dev/null) ||
    fail "the README's board section no longer quotes the demo's \"Note: …\" on the board's role" ||
    return 1
  note=${note#\"}
  grep -qF -- "$note" "$out/demo-$n.log" || fail "the demo did not say \"$note\" as the README has it" ||
    return 1
  [[ $(sql "$plant_db" "SELECT count(*) FROM velta_pec.lote_abate") -gt 0 ]] || fail "the demo plant has no lots"
}

step_grant() {
  rb_block "$pg_section" 'sudo -u postgres psql * -c "GRANT' || return 1
  local line n=0
  for line in "${RB_FOUND[@]}"; do readme_run "$line" "$out/grant-$((++n)).log" || return 1; done
  local setting
  setting=$(rb_prose "$pg_section" '`role_password = [^`]+`') || return 1
  setting=${setting//\`/}
  settings=$work/controlpoint.conf
  board_token=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\nboard_token = %s\n' "$setting" "$board_token" >"$settings"
  chmod 600 "$settings"
  say "settings file: $setting (and board_token)"
}

step_station_add() {
  rb_lines "$pg_section" 'controlpoint-db station add' || return 1
  local line n=0
  for line in "${RB_FOUND[@]}"; do readme_run "$line" "$out/station-add-$((++n)).log" || return 1; done
  station_names=()
  rb_lines "Setting up a station" 'controlpoint-host --station' || return 1
  station_lines=("${RB_FOUND[@]}")
  for line in "${station_lines[@]}"; do
    [[ $line =~ --station\ ([A-Z0-9_-]+)\ --credentials\ ([^ ]+) ]] ||
      fail "cannot read the station and credentials of: $line" || return 1
    station_names+=("${BASH_REMATCH[1]}")
  done
  local listed name
  listed=$(sql "$plant_db" "SELECT estacao FROM velta_pcp.parametro_balanca")
  for name in "${station_names[@]}"; do
    grep -qx "$name" <<<"$listed" || fail "station $name (of the README's --station lines) is not in the plant:"$'\n'"$listed" || return 1
  done
}

# The credentials file of the README's step 5, once per station login, in the folder
# the host runs in; its server is the given database.
write_credentials() {
  local folder=$1 database=$2 i line file login
  rb_block "$pg_section" 'SERVER NAME=' || return 1
  local block=("${RB_FOUND[@]}")
  for i in "${!station_lines[@]}"; do
    [[ ${station_lines[$i]} =~ --credentials\ ([^ ]+) ]] && file=$folder/${BASH_REMATCH[1]}
    login=${station_logins[$i]}
    : >"$file"
    chmod 600 "$file"
    for line in "${block[@]}"; do
      case $line in
      "SERVER NAME="*) line=$(localised "$line") || return 1; line=${line/dbname=$plant_db/dbname=$database} ;;
      "USER NAME="*) line="USER NAME=$login" ;;
      PASSWORD=*) line="PASSWORD=${login_password[$login]}" ;;
      controlpoint-*) continue ;;
      esac
      printf '%s\n' "$line" >>"$file"
    done
    grep -q '^USER NAME=' "$file" && grep -q '^PASSWORD=' "$file" ||
      fail "the README's credentials block lacks USER NAME= or PASSWORD=" || return 1
  done
}

# ---- the stations, in real windows
display_up=0
ensure_display() {
  ((display_up)) && return 0
  local n
  n=$(xe_display_free 90 120) || return 1
  xe_display_start "$n" || return 1
  kill -0 "$XE_XVFB" 2>/dev/null || fail "Xvfb :$n ended as it started" || return 1
  display_up=1
  say "virtual screen $DISPLAY"
}

declare -A station_pid station_window station_dir station_seq
# The screen's window of one host process, its failure among the test's own.
window_of() {
  xe_window "$1" 60 || { fail "no screen of host $1"; return 1; }
}
# Starts the README's host line of station I in FOLDER (its credentials are there).
start_station() {
  local i=$1 folder=$2 name=${station_names[$1]} c
  local dir=$folder/$name
  mkdir -p "$dir/tmp" "$dir/log"
  c=$(localised "${station_lines[$i]% &}") || return 1
  say "\$ ${station_lines[$i]}   (in $folder)"
  # A station of the README reads from COM1: a pseudo-terminal pair stands in for the
  # serial line (the README's port_comn setting), as no machine of a test run is
  # known to have a /dev/ttyS0 to give it.
  socat "pty,raw,echo=0,link=$dir/com1" "pty,raw,echo=0,link=$dir/com1-reader" &
  pids+=($!)
  local t
  for ((t = 0; t < 50; t++)); do
    [[ -e $dir/com1 ]] && break
    sleep 0.1
  done
  [[ -e $dir/com1 ]] || { fail "socat made no pseudo-terminal for COM1"; return 1; }
  (
    cd "$folder" || exit 1
    export QT_QPA_PLATFORM=xcb CONTROLPOINT_STARTUP_ERRORS=stderr TMPDIR=$dir/tmp \
      CONTROLPOINT_LOG_DIR=$dir/log CONTROLPOINT_PORT_TSPRN=$dir/tsprn.prn CONTROLPOINT_SETTINGS=$settings \
      CONTROLPOINT_PORT_COM1=$dir/com1
    unset PGPASSWORD
    eval "exec $c"
  ) >"$dir/host.out" 2>&1 &
  station_pid[$name]=$!
  station_dir[$name]=$dir
  pids+=($!)
  local w
  if ! w=$(window_of "${station_pid[$name]}"); then
    say "station $name's output:"
    sed 's/^/    | /' "$dir/host.out"
    cat "$dir"/log/* 2>/dev/null | tail -n 20 | sed 's/^/    log| /'
    return 1
  fi
  station_window[$name]=$w
}

stop_stations() {
  local name
  for name in "${!station_pid[@]}"; do kill "${station_pid[$name]}" 2>/dev/null; done
  for name in "${!station_pid[@]}"; do wait "${station_pid[$name]}" 2>/dev/null; done
  station_pid=()
  station_window=()
}

# One animal by keys on station NAME's screen, then its row in DATABASE.
store_animal() {
  local name=$1 tag=$2 database=$3 shot=$4 w=${station_window[$1]} t row=""
  xe_lot "$w" || { fail "station $name: no lot chosen by F3 and Enter"; return 1; }
  XE_LOG_DIR=${station_dir[$name]}/log xe_animal "$w" "$tag"
  for ((t = 0; t < 100; t++)); do
    row=$(sql "$database" "SELECT sequencia_abate || ' ' || resultado_classificacao FROM velta_pec.registro_abate
                           WHERE numero_brinco = '$tag' AND data_abate = current_date")
    [[ -n $row ]] && break
    sleep 0.2
  done
  xe_shot "$shot"
  if [[ -z $row ]]; then
    fail "station $name: ear tag $tag is not stored in $database 20 s after F12 (screen: $shot)"
    sed 's/^/    | /' "${station_dir[$name]}/host.out"
    return 1
  fi
  station_seq[$name]=${row%% *}
  say "station $name stored $tag in $database: sequence and result $row (screen: $shot)"
}

# The demo's lot 101 ear tags not registered this morning.
tags=(1055200014829131 1055200019748686 1055200016346283)

step_station() {
  local i=$1 folder=$2 database=$3 tag=$4
  ensure_display || return 1
  write_credentials "$folder" "$database" || return 1
  start_station "$i" "$folder" || return 1
  store_animal "${station_names[$i]}" "$tag" "$database" "$out/$database-${station_names[$i]}.png"
}

# ---- the board
step_board() {
  local board_line="" line n=0
  rb_block "The supervisor's board" '*controlpoint-board "host=' || return 1
  for line in "${RB_FOUND[@]}"; do
    if [[ $line == *controlpoint-board* ]]; then
      board_line=$line
      continue
    fi
    readme_run "$line" "$out/board-setup-$((++n)).log" || return 1
  done
  # Port 0: the board takes a free one and says which, so no other run takes it between.
  local c
  c=$(localised "$board_line") || return 1
  c=${c/controlpoint-board /controlpoint-board --port 0 }
  say "\$ $board_line   (on a free port, board_token set)"
  (
    export CONTROLPOINT_SETTINGS=$settings
    unset PGPASSWORD
    eval "exec env $c"
  ) >"$out/board.out" 2>&1 &
  board_pid=$!
  pids+=("$board_pid")
  local t
  board_port=""
  for ((t = 0; t < 100; t++)); do
    board_port=$(sed -n 's|^Quadro em http://[^ ]*:\([0-9]*\)/.*$|\1|p' "$out/board.out")
    [[ -n $board_port ]] && return 0
    kill -0 "$board_pid" 2>/dev/null || break
    sleep 0.2
  done
  sed 's/^/    | /' "$out/board.out"
  fail "the board did not say where it listens"
}

step_browser() {
  [[ -d $browser_client/node_modules/playwright-core ]] ||
    fail "the browser client is not installed: npm ci in $browser_client" || return 1
  # Each card shows the sequence its own station stored.
  local cards="" name
  for name in "${station_names[@]}"; do cards+=${cards:+,}"$name=${station_seq[$name]}"; done
  say "Chromium opens http://127.0.0.1:$board_port/?token=… and waits for the cards $cards"
  if ! node "$browser_client/readme_plant.mjs" "http://127.0.0.1:$board_port/?token=$board_token" \
    "$cards" "$out/board.png" >"$out/browser.out" 2>&1; then
    sed 's/^/    | /' "$out/browser.out"
    sed 's/^/    board| /' "$out/board.out"
    fail "the board did not show the stations (screen: $out/board.png)"
    return 1
  fi
  sed 's/^/    | /' "$out/browser.out"
  say "board screen: $out/board.png"
}

# ---- backup and restore, and the upgrade
registrations() {
  sql "$1" "SELECT data_abate || ' ' || numero_brinco || ' ' || sequencia_abate || ' ' || resultado_classificacao
            FROM velta_pec.registro_abate ORDER BY id_registro_abate"
}

# Every table of the suite's schemas with its number of rows.
row_counts() {
  local t counts=""
  for t in $(sql "$1" "SELECT schemaname || '.' || tablename FROM pg_tables
                       WHERE schemaname LIKE 'velta%' ORDER BY 1"); do
    counts+="$t $(sql "$1" "SELECT count(*) FROM $t")"$'\n'
  done
  printf '%s' "$counts"
}

step_backup() {
  local section="Upgrading, backing up, restoring" line n=0 dump
  local lines=()
  for line in pg_dump createdb pg_restore; do
    rb_lines "$section" "$line " || return 1
    lines+=("${RB_FOUND[0]}")
  done
  readme_run "${lines[0]}" "$out/backup-1.log" || return 1
  dump=$(ls -t -- *.dump 2>/dev/null | head -n 1)
  [[ -s $dump ]] || fail "the README's pg_dump line left no .dump file" || return 1
  readme_run "${lines[1]}" "$out/backup-2.log" || return 1
  # The README restores a dump of a day it names; here, the one just made.
  line=$(sed -E "s/[^ ]+\.dump/$dump/" <<<"${lines[2]}")
  readme_run "$line" "$out/backup-3.log" || return 1
  local target
  [[ ${lines[1]} =~ ([a-z_]+)$ ]] && target=${BASH_REMATCH[1]}
  local before after
  before=$(registrations "$plant_db") after=$(registrations "$target") || return 1
  [[ -n $before && $before == "$after" ]] ||
    fail "the restored $target registers"$'\n'"$after"$'\n'"the plant"$'\n'"$before" || return 1
  before=$(row_counts "$plant_db") after=$(row_counts "$target")
  [[ $before == "$after" ]] || fail "rows of $plant_db and $target differ:"$'\n'"$(diff <(echo "$before") <(echo "$after"))" || return 1
  say "$target holds the plant's $(wc -l <<<"$before") tables and its $(wc -l <<<"$(registrations "$plant_db")") registrations"
}

upgrade_db=plant_prev
step_upgrade() {
  local day days
  day=$(sed -nE 's/^-- fixture-day: ([0-9-]+)$/\1/p' "$fixture")
  [[ -n $day ]] || fail "the fixture $fixture does not say its day" || return 1
  days=$((($(date -u -d "$(date +%F)" +%s) - $(date -u -d "$day" +%s)) / 86400))
  # The previous release's plant as if it had run until today: every date moves.
  perl -MTime::Piece -MTime::Seconds -pe \
    's/\b(\d{4}-\d{2}-\d{2})\b/(Time::Piece->strptime($1, "%Y-%m-%d") + '"$days"' * ONE_DAY)->strftime("%Y-%m-%d")/ge' \
    "$fixture" >"$work/previous.sql" || fail "the fixture's dates could not be moved" || return 1
  [[ -s $work/previous.sql ]] || fail "the fixture moved to today is empty" || return 1
  say "the previous release's plant of $day, moved by $days days, restored as $upgrade_db by plantadmin"
  PGPASSWORD=$plantadmin_password createdb -h 127.0.0.1 -p "$pg_port" -U plantadmin "$upgrade_db" || return 1
  PGPASSWORD=$plantadmin_password psql "$here user=plantadmin dbname=$upgrade_db" -X -q -v ON_ERROR_STOP=1 \
    -f "$work/previous.sql" >"$out/upgrade-restore.log" 2>&1 ||
    { sed 's/^/    | /' "$out/upgrade-restore.log"; fail "the fixture did not restore"; return 1; }
  local rows_before regs_before
  rows_before=$(row_counts "$upgrade_db") regs_before=$(registrations "$upgrade_db")
  rb_lines "The database tool" 'controlpoint-db init SERVER' || return 1
  local line=${RB_FOUND[0]}
  line=${line%%#*}
  line=${line//SERVER/\"host=db.plant user=plantadmin dbname=$upgrade_db\"}
  PGPASSWORD=$plantadmin_password readme_run "$line" "$out/upgrade-init.log" || return 1
  grep -q "Schema already present on" "$out/upgrade-init.log" ||
    fail "init did not say the schema was already present, as \"Upgrading\" has it" || return 1
  local rows_after regs_after
  rows_after=$(row_counts "$upgrade_db") regs_after=$(registrations "$upgrade_db")
  [[ $regs_before == "$regs_after" ]] || fail "init changed the registrations" || return 1
  # init may add tables; every table of the previous release keeps its rows.
  local t lost=""
  while read -r t n; do
    grep -qx "$t $n" <<<"$rows_after" || lost+="$t had $n rows, now: $(grep "^$t " <<<"$rows_after")"$'\n'
  done <<<"$rows_before"
  [[ -z $lost ]] || fail "init lost rows:"$'\n'"$lost" || return 1
  say "init kept the $(wc -l <<<"$rows_before") tables' rows and $(wc -l <<<"$regs_before") registrations"
  # The roles are the server's: the restored plant gets the role password again.
  rb_lines "$pg_section" 'sudo -u postgres psql * -c "SELECT velta.define_senha_papel_aplicacao' || return 1
  readme_run "${RB_FOUND[0]/psql $plant_db /psql $upgrade_db }" "$out/upgrade-role.log"
}

# ---- the run
rb_load "$readme" || exit 1
say "README: $readme, ${#RB_CMD[@]} code-block lines; server 127.0.0.1:$pg_port"
main_folder=$work
upgrade_folder=$work/upgrade
mkdir -p "$upgrade_folder"

step roles "" step_roles
step demo "roles" step_demo
step grant "demo" step_grant
step station-add "grant" step_station_add
step "station-1" "station-add" step_station 0 "$main_folder" "$plant_db" "${tags[0]}"
step "station-2" "station-add" step_station 1 "$main_folder" "$plant_db" "${tags[1]}"
step board "grant" step_board
step browser "board station-1 station-2" step_browser
stop_stations
step backup "station-1 station-2" step_backup
step upgrade "board" step_upgrade
step "upgraded-station-1" "upgrade station-add" step_station 0 "$upgrade_folder" "$upgrade_db" "${tags[0]}"
step "upgraded-station-2" "upgrade station-add" step_station 1 "$upgrade_folder" "$upgrade_db" "${tags[2]}"
stop_stations

say "---- summary (screens and outputs in $out)"
status=0
for s in "${order[@]}"; do
  printf 'readme_plant:   %-20s %s\n' "$s" "${result[$s]}"
  [[ ${result[$s]} == passed ]] || status=1
done
exit $status
