#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for one test run: its own data folder, a free
# port on 127.0.0.1, password logins over TCP. Run as the postgres user when
# started by root (the server refuses to run as root).
#
#   private-postgres.sh start DIR    prints the connection string of a superuser
#   private-postgres.sh stop DIR
#
# A second server for failover tests, streaming from a running one:
#
#   private-postgres.sh start-standby PRIMARY_DIR DIR   a hot standby of PRIMARY_DIR
#                    (pg_basebackup -R over TCP as a replication login); prints its port.
#                    The superuser and its password are the primary's.
#   private-postgres.sh synchronous PRIMARY_DIR STANDBY_DIR   the primary's commits wait
#                    until the standby has the transaction (synchronous_commit on)
#   private-postgres.sh halt DIR     stops the server at once, as a power cut would,
#                    and keeps its folder
#   private-postgres.sh promote DIR  the standby becomes a primary; returns once it
#                    accepts writes
#
# PRIVATE_PG_FIRST_PORT (default 55432) starts the search for a free port: a test that
# stops a server and must not find another one on its port takes a range of its own.
set -euo pipefail

action=${1:?start, stop, start-standby, synchronous, halt or promote}
dir=${2:?data folder}

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
[[ -x $pg_bin/initdb ]] || { echo "private-postgres: PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    su postgres -s /bin/bash -c "$(printf '%q ' "$@")"
  else
    "$@"
  fi
}

free_port() {
  local candidate
  local first=${PRIVATE_PG_FIRST_PORT:-55432}
  for candidate in $(seq "$first" $((first + 99))); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then echo "$candidate"; return 0; fi
  done
  echo "private-postgres: no free port" >&2
  return 1
}

# Durability is not needed for a cluster thrown away after the run; a benchmark
# that compares with the disk's own cost asks for it (PRIVATE_PG_DURABLE=1).
server_options() {
  local port=$1 socket_dir=$2
  local durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  [[ ${PRIVATE_PG_DURABLE:-0} == 1 ]] && durability="-c fsync=on -c synchronous_commit=on -c full_page_writes=on"
  echo "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$socket_dir $durability -c max_connections=60"
}

# The port a running cluster of DIR listens on (its postmaster.pid's fourth line).
port_of() {
  [[ -f $1/data/postmaster.pid ]] || { echo "private-postgres: no server running in $1" >&2; return 1; }
  sed -n 4p "$1/data/postmaster.pid"
}

# SQL as the superuser through the cluster's own socket (trusted locally).
sql_on() {
  local d=$1 port
  shift
  port=$(port_of "$d")
  as_owner "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -At -h "$d" -p "$port" -U postgres -d postgres "$@"
}

# Asks `sql_on DIR -c QUERY` every 0.2 s until it answers `t`, for up to 60 s.
wait_for() {
  local d=$1 query=$2 what=$3 t
  for ((t = 0; t < 300; t++)); do
    [[ $(sql_on "$d" -c "$query" 2>/dev/null) == t ]] && return 0
    sleep 0.2
  done
  echo "private-postgres: $what did not happen within 60 s" >&2
  return 1
}

start_server() {
  local d=$1 options=$2
  # A restart takes the same options, plus what it changes.
  printf '%s\n' "$options" > "$d/options"
  as_owner "$pg_bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w -t 60 start -o "$options" \
    >/dev/null || { cat "$d/server.log" >&2; return 1; }
}

# Starts the cluster of DIR on the first free port from PRIVATE_PG_FIRST_PORT on, with
# EXTRA options, and prints the port. Another run's server may take a port between the
# look and the bind (the test suite starts several at once): the next one is tried.
start_on_free_port() {
  local d=$1 extra=${2:-} from=${PRIVATE_PG_FIRST_PORT:-55432} port tries
  for ((tries = 0; tries < 20; tries++)); do
    port=$(PRIVATE_PG_FIRST_PORT=$from free_port) || return 1
    rm -f "$d/server.log"
    if start_server "$d" "$(server_options "$port" "$d") $extra" 2>/dev/null; then
      echo "$port"
      return 0
    fi
    grep -q "Address already in use" "$d/server.log" || { cat "$d/server.log" >&2; return 1; }
    from=$((port + 1))
  done
  echo "private-postgres: no port the server could take" >&2
  return 1
}

case $action in
start)
  mkdir -p "$dir"
  [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$dir"
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  printf '%s\n' "$password" > "$dir.pw"
  [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$dir.pw"
  as_owner "$pg_bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir.pw" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir.initdb.log" 2>&1 \
    || { cat "$dir.initdb.log" >&2; exit 1; }
  rm -f "$dir.pw"
  port=$(start_on_free_port "$dir") || exit 1
  echo "host=127.0.0.1 port=$port user=postgres password=$password"
  ;;
start-standby)
  primary=$dir
  dir=${3:?standby data folder}
  primary_port=$(port_of "$primary")
  # The name the primary knows the standby by (synchronous_standby_names).
  name=standby_$(basename "$dir" | tr -c 'A-Za-z0-9_\n' '_')
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  if [[ $(sql_on "$primary" -c "SELECT count(*) FROM pg_roles WHERE rolname = 'replicator'") == 0 ]]; then
    sql_on "$primary" -c "CREATE ROLE replicator LOGIN REPLICATION PASSWORD '$password'"
  else
    sql_on "$primary" -c "ALTER ROLE replicator PASSWORD '$password'"
  fi
  if ! grep -Eq '^host[[:space:]]+replication[[:space:]]+(all|replicator)[[:space:]]+127\.0\.0\.1/32' \
    "$primary/data/pg_hba.conf"; then
    as_owner bash -c "echo 'host replication replicator 127.0.0.1/32 scram-sha-256' >> $(printf %q "$primary/data/pg_hba.conf")"
    sql_on "$primary" -c "SELECT pg_reload_conf()" >/dev/null
  fi
  mkdir -p "$dir"
  [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$dir"
  printf '%s\n' "$name" > "$dir/application_name"
  # -R leaves standby.signal and primary_conninfo (with this login) in the copy.
  as_owner "$pg_bin/pg_basebackup" -D "$dir/data" -R -X stream -c fast \
    -d "host=127.0.0.1 port=$primary_port user=replicator password=$password application_name=$name" \
    >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
  # A standby is a primary to be: its commits wait for its own WAL once promoted.
  port=$(start_on_free_port "$dir" "-c synchronous_commit=on") || exit 1
  wait_for "$primary" \
    "SELECT count(*) = 1 FROM pg_stat_replication WHERE application_name = '$name' AND state = 'streaming'" \
    "streaming to the standby $name" || exit 1
  echo "$port"
  ;;
synchronous)
  standby=${3:?standby data folder}
  name=$(cat "$standby/application_name")
  port=$(port_of "$dir")
  sql_on "$dir" -c "ALTER SYSTEM SET synchronous_standby_names = 'FIRST 1 (\"$name\")'"
  # The options given at start win over the configuration files, so the restart
  # gives them again with commits waiting (fsync may stay off: the standby's copy is
  # what a commit waits for).
  options="$(cat "$dir/options") -c synchronous_commit=on"
  printf '%s\n' "$options" > "$dir/options"
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 restart -o "$options" \
    >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  wait_for "$dir" \
    "SELECT count(*) = 1 FROM pg_stat_replication WHERE application_name = '$name' AND sync_state = 'sync'" \
    "synchronous replication to $name" || exit 1
  [[ $(sql_on "$dir" -c "SHOW synchronous_commit") == on ]] \
    || { echo "private-postgres: synchronous_commit is not on in $dir" >&2; exit 1; }
  ;;
halt)
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  ;;
promote)
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
  wait_for "$dir" \
    "SELECT NOT pg_is_in_recovery() AND current_setting('transaction_read_only') = 'off'" \
    "promotion of $dir" || exit 1
  ;;
stop)
  if [[ -d $dir/data ]]; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir" "$dir.pw" "$dir.initdb.log"
  ;;
*)
  echo "usage: private-postgres.sh start|stop|halt|promote DIR, start-standby|synchronous PRIMARY_DIR STANDBY_DIR" >&2
  exit 2 ;;
esac
