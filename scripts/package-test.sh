#!/usr/bin/env bash
# Builds the Debian package and installs it as a plant does, then runs what it put in
# /usr/bin: the database tool makes a demo plant, the board serves it as its system
# user, and the station opens its screen on it, by command and by its launcher. The
# package is removed (purged) afterwards, and the board's user too when this made it.
# Installing needs root; otherwise only the package is built and looked into.
#
#   bash scripts/package-test.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
falha() {
  echo "package: $*" >&2
  exit 1
}

cmake --build "$build" -j 2 --target package
# The newest: the one just made, should an older version lie beside it.
# shellcheck disable=SC2012
deb=$(ls -t "$build"/controlpoint_*.deb | head -n 1)
echo "package: $deb"

# What a plant gets, from the package itself.
conteudo=$(dpkg-deb -c "$deb" | awk '{print $6}')
for caminho in ./usr/bin/controlpoint-host ./usr/bin/controlpoint-db ./usr/bin/controlpoint-board \
  ./usr/lib/controlpoint/libcontrolpoint.so ./usr/share/applications/controlpoint-station.desktop \
  ./lib/systemd/system/controlpoint-board.service ./etc/controlpoint/board.env \
  ./usr/share/controlpoint/db/schema.sql ./usr/share/controlpoint/db/demo.sql \
  ./usr/share/controlpoint/db/postgres/builtins.sql ./usr/share/controlpoint/db/sqlite/builtins.sql; do
  grep -qxF "$caminho" <<<"$conteudo" || falha "$deb lacks $caminho"
done
[[ $(dpkg-deb -c "$deb" | awk '$6 == "./etc/controlpoint/board.env" {print $1}') == -rw------- ]] ||
  falha "board.env is not mode 600 in the package"
depende=$(dpkg-deb -f "$deb" Depends)
# libqt6widgets6 and libpq5 come from dpkg-shlibdeps: without dpkg-dev they are missing.
for pacote in libqt6widgets6 libpq5 qt6-translations-l10n adduser; do
  grep -qE "(^|, )$pacote( |,|$)" <<<"$depende" || falha "Depends lacks $pacote: $depende"
done

if [[ $(id -u) -ne 0 ]]; then
  echo "package: installing it needs root; built and checked only, not installed"
  exit 0
fi
if dpkg-query -W -f='${Status}' controlpoint 2>/dev/null | grep -q 'install ok installed'; then
  # Not a pass: nothing would be tested, and replacing a machine's own install is not
  # this script's to do.
  falha "controlpoint is already installed on this machine: the package cannot be tried here without replacing it (apt-get purge controlpoint first)"
fi

pasta=$(mktemp -d /tmp/controlpoint-package.XXXXXX)
getent passwd controlpoint-board >/dev/null && usuario_antes=1 || usuario_antes=0
processos=()
limpa() {
  for pid in "${processos[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 controlpoint >/dev/null
  if [[ $usuario_antes == 0 ]] && getent passwd controlpoint-board >/dev/null; then
    deluser --system --quiet controlpoint-board >/dev/null 2>&1 || true
    delgroup --system --quiet controlpoint-board >/dev/null 2>&1 || true
  fi
  rm -rf "$pasta"
}
trap limpa EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 "$(realpath "$deb")" >/dev/null

# The service's settings stay the administrator's, closed to others, and an upgrade
# keeps them.
[[ $(stat -c %a /etc/controlpoint/board.env) == 600 ]] || falha "/etc/controlpoint/board.env is not mode 600"
dpkg-query -W -f='${Conffiles}' controlpoint | grep -q ' /etc/controlpoint/board.env ' ||
  falha "/etc/controlpoint/board.env is not a conffile"
getent passwd controlpoint-board | grep -q ':/usr/sbin/nologin$' ||
  falha "the system user controlpoint-board was not made (or has a login shell)"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/controlpoint-board.service
else
  echo "package: no systemd-analyze here; the board's unit is not verified"
fi

# Nothing installed points back at the build, and every library it needs is there.
for programa in /usr/bin/controlpoint-host /usr/bin/controlpoint-db /usr/bin/controlpoint-board \
  /usr/lib/controlpoint/libcontrolpoint.so; do
  if readelf -d "$programa" | grep -E 'R(UN)?PATH'; then falha "$programa keeps a search path"; fi
  if ldd "$programa" | grep -e "not found" -e "$(pwd)"; then falha "$programa's libraries are not the system's"; fi
done

# Waits up to SECONDS for a command to succeed; then fails naming what it waited for
# and showing FILE, the output of the program waited on.
espera() {
  local segundos=$1 oque=$2 saida=$3 fim=$((SECONDS + $1))
  shift 3
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < fim)) || falha "no $oque within $segundos s; its output:"$'\n'"$(cat "$saida")"
    sleep 0.2
  done
}
# Whether PID has ended (a zombie nobody reaps counts as ended).
terminou() {
  local estado
  estado=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $estado == Z* ]]
}
# SIGTERM to PID and its end within 30 s.
encerra() {
  kill -TERM "$1"
  espera 30 "end of $2 after SIGTERM" "$3" terminou "$1"
}

/usr/bin/controlpoint-db --help >/dev/null
/usr/bin/controlpoint-db demo "$pasta/plant.db"
/usr/bin/controlpoint-board --help >/dev/null

# The board as its service runs it, as its own user. An SQLite plant in WAL mode needs
# its folder writable by its readers: the board gets a copy of its own.
mkdir "$pasta/quadro"
sqlite3 "$pasta/plant.db" ".backup '$pasta/quadro/plant.db'"
chown -R controlpoint-board:controlpoint-board "$pasta/quadro"
chmod 711 "$pasta"
setpriv --reuid=controlpoint-board --regid=controlpoint-board --clear-groups \
  /usr/bin/controlpoint-board --port 0 "$pasta/quadro/plant.db" >"$pasta/quadro.out" 2>&1 &
board=$!
processos+=("$board")
espera 20 "board address in its output" "$pasta/quadro.out" grep -q '^Quadro em http://127.0.0.1:[0-9]*/$' "$pasta/quadro.out"
endereco=$(sed -n 's|^Quadro em \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$pasta/quadro.out")
curl -sf --max-time 10 "${endereco}api/quadro" | grep -q '"totais"' ||
  falha "the board as controlpoint-board did not serve the plant: $(cat "$pasta/quadro.out")"
encerra "$board" "the board" "$pasta/quadro.out"
wait "$board" || falha "the board did not end cleanly on SIGTERM: $(cat "$pasta/quadro.out")"
echo "package: the board served the plant as the user controlpoint-board"

# A station has opened its screen when it writes its state for the board. The screen
# must not miss Qt's Portuguese buttons, which the package takes from the system.
export QT_QPA_PLATFORM=offscreen CONTROLPOINT_STARTUP_ERRORS=stderr
export CONTROLPOINT_SETTINGS="$pasta/nenhum.conf" TMPDIR="$pasta"
estado_escrito() {
  [[ -n $(sqlite3 "$pasta/plant.db" "SELECT estacao FROM cp_estacao_status") ]]
}
estacao_abriu() {
  espera 60 "screen of $1 (its state in cp_estacao_status)" "$2" estado_escrito
}
registro_limpo() {
  if grep -h -e '\[error\]' -e 'Traduções do Qt não encontradas' "$2"/*.log "$2.out"; then
    falha "$1 logged the faults above"
  fi
  grep -q . "$2"/*.log || falha "$1 wrote no station log in $2"
  echo "package: $1 opened its screen and ended on SIGTERM"
}

sqlite3 "$pasta/plant.db" "DELETE FROM cp_estacao_status"
CONTROLPOINT_LOG_DIR="$pasta/log-host" timeout 120 /usr/bin/controlpoint-host \
  --server "$pasta/plant.db" --company 1 --modeless >"$pasta/log-host.out" 2>&1 &
host=$!
processos+=("$host")
estacao_abriu /usr/bin/controlpoint-host "$pasta/log-host.out"
kill -TERM "$host"
wait "$host" || falha "the host did not end cleanly: $(cat "$pasta/log-host.out")"
registro_limpo /usr/bin/controlpoint-host "$pasta/log-host"

# The launcher as the desktop reads it: its Exec line's quoting must reach the user's
# own credentials file. The host it starts is no child of this script.
if command -v gio >/dev/null; then
  credenciais="$pasta/home/.config/controlpoint/credentials.txt"
  mkdir -p "$(dirname "$credenciais")"
  printf 'SERVER NAME=%s\r\nDEFAULT COMPANY=1\r\n' "$pasta/plant.db" >"$credenciais"
  sqlite3 "$pasta/plant.db" "DELETE FROM cp_estacao_status"
  HOME="$pasta/home" CONTROLPOINT_LOG_DIR="$pasta/log-lancador" \
    gio launch /usr/share/applications/controlpoint-station.desktop >"$pasta/log-lancador.out" 2>&1
  espera 30 "host started by the launcher" "$pasta/log-lancador.out" pgrep -f -x "/usr/bin/controlpoint-host --credentials $credenciais"
  lancado=$(pgrep -f -x "/usr/bin/controlpoint-host --credentials $credenciais")
  processos+=("$lancado")
  estacao_abriu "the launcher" "$pasta/log-lancador.out"
  encerra "$lancado" "the launcher's host" "$pasta/log-lancador.out"
  registro_limpo "the launcher" "$pasta/log-lancador"
else
  echo "package: no gio here (libglib2.0-bin); the launcher is not tried"
fi
