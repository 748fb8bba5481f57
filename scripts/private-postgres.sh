#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for one test run: its own data folder, a free
# port on 127.0.0.1, password logins over TCP. Run as the postgres user when
# started by root (the server refuses to run as root).
#
#   private-postgres.sh start DIR   prints the connection string of a superuser
#   private-postgres.sh stop DIR
set -euo pipefail

action=${1:?start or stop}
dir=${2:?data folder}

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[[ -x $pg_bin/initdb ]] || { echo "private-postgres: PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    su postgres -s /bin/bash -c "$(printf '%q ' "$@")"
  else
    "$@"
  fi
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
  port=""
  for candidate in $(seq 55432 55531); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
  done
  [[ -n $port ]] || { echo "private-postgres: no free port" >&2; exit 1; }
  # Durability is not needed for a cluster thrown away after the run; a benchmark
  # that compares with the disk's own cost asks for it (PRIVATE_PG_DURABLE=1).
  durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  [[ ${PRIVATE_PG_DURABLE:-0} == 1 ]] && durability="-c fsync=on -c synchronous_commit=on -c full_page_writes=on"
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir $durability -c max_connections=60" \
    >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  echo "host=127.0.0.1 port=$port user=postgres password=$password"
  ;;
stop)
  if [[ -d $dir/data ]]; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir" "$dir.pw" "$dir.initdb.log"
  ;;
*)
  echo "usage: private-postgres.sh start|stop DIR" >&2; exit 2 ;;
esac
