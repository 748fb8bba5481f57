# Stations driven as an operator drives them: real controlpoint-host processes in real
# windows on a virtual screen, fed keys by xdotool. Sourced by the tests that run the
# plant as processes; every wait has a deadline and says what it waited for.
#
#   xe_display_free FROM TO   the first display number in FROM..TO that no X server holds
#   xe_display_start N        Xvfb :N with a window manager; exports DISPLAY
#   xe_display_stop
#   xe_window PID [SECS]      the screen's window of that host process (echoes its id)
#   xe_keys WINDOW KEY...     keys to that window (xdotool names: F3 Return Down ctrl+s)
#   xe_type WINDOW TEXT       text typed into that window
#   xe_shot FILE.png          the whole virtual screen
#   xe_lot WINDOW             F3 and Enter: the first lot of the day
#   xe_animal WINDOW TAG      one animal: F2, the tag, Enter, F9 Down, F10 Down, F12
#
# With XE_LOG_DIR set to the station's log folder, xe_animal waits for the screen's own
# words (every message line shown is in that log) instead of a fixed pause: the tag
# answered, then the animal stored or refused. A screen that works refuses the keys
# that come meanwhile, so keys sent faster than it answers would be lost on a slow
# machine.
#
# Needs the Debian packages xvfb, openbox, xdotool and imagemagick.

XE_TITLE="Ponto de Controle da Rastreabilidade #1"
XE_XVFB=""
XE_WM=""

xe_display_free() {
  local n
  for n in $(seq "$1" "$2"); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    echo "$n"
    return 0
  done
  echo "estacao_x: no free display number from $1 to $2" >&2
  return 1
}

xe_display_start() {
  local n=$1 t
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  XE_XVFB=$!
  for ((t = 0; t < 100; t++)); do
    [[ -e /tmp/.X11-unix/X$n ]] && break
    sleep 0.1
  done
  [[ -e /tmp/.X11-unix/X$n ]] || { echo "estacao_x: Xvfb :$n did not start" >&2; return 1; }
  export DISPLAY=":$n"
  openbox >/dev/null 2>&1 &
  XE_WM=$!
  sleep 0.5
}

xe_display_stop() {
  [[ -n $XE_WM ]] && kill "$XE_WM" 2>/dev/null
  [[ -n $XE_XVFB ]] && kill "$XE_XVFB" 2>/dev/null
  wait "$XE_WM" "$XE_XVFB" 2>/dev/null
  XE_WM="" XE_XVFB=""
  return 0
}

xe_window() {
  local pid=$1 secs=${2:-60} w t
  for ((t = 0; t < secs * 5; t++)); do
    w=$(xdotool search --all --pid "$pid" --name "^$XE_TITLE\$" 2>/dev/null | head -n 1)
    if [[ -n $w ]]; then
      echo "$w"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "estacao_x: host $pid ended before its screen" >&2; return 1; }
    sleep 0.2
  done
  echo "estacao_x: no screen of host $pid after ${secs}s" >&2
  return 1
}

# The window is raised and given the focus before each key: two stations share the
# screen, and a key must reach the station it is meant for.
xe_focus() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

xe_keys() {
  local w=$1 k
  shift
  for k in "$@"; do
    xe_focus "$w"
    xdotool key --clearmodifiers "$k"
    sleep 0.4
  done
}

xe_type() {
  xe_focus "$1"
  xdotool type --delay 40 "$2"
  sleep 0.4
}

xe_shot() {
  import -window root "$1"
}

# Whether a window titled TITLE is on the screen.
xe_shown() {
  [[ -n $(xdotool search --name "^$1\$" 2>/dev/null) ]]
}

# The lot dialog is waited for, and its closing too: Enter before it shows would reach
# the screen behind it.
xe_lot() {
  local t
  xe_keys "$1" F3
  for ((t = 0; t < 100; t++)); do
    xe_shown "Pesquisa Lote" && break
    sleep 0.2
  done
  xe_shown "Pesquisa Lote" || { echo "estacao_x: F3 opened no lot dialog in 20 s" >&2; return 1; }
  xe_keys "$(xdotool search --name "^Pesquisa Lote\$" | head -n 1)" Return
  for ((t = 0; t < 100; t++)); do
    xe_shown "Pesquisa Lote" || return 0
    sleep 0.2
  done
  echo "estacao_x: the lot dialog did not close in 20 s" >&2
  return 1
}

# How many lines of the station's log match PATTERN (0 without XE_LOG_DIR).
xe_log_count() {
  [[ -n ${XE_LOG_DIR:-} ]] || { echo 0; return; }
  # grep -c says 0 and fails on no line: not a failure here, under set -e either.
  cat "$XE_LOG_DIR"/controlpoint_*.log 2>/dev/null | grep -c -- "$1" || true
}

# Waits up to 30 s for one more log line matching PATTERN than BEFORE; a fixed pause
# without XE_LOG_DIR.
xe_log_wait() {
  local pattern=$1 before=$2 pause=$3 t
  if [[ -z ${XE_LOG_DIR:-} ]]; then
    sleep "$pause"
    return 0
  fi
  for ((t = 0; t < 150; t++)); do
    (($(xe_log_count "$pattern") > before)) && return 0
    sleep 0.2
  done
  echo "estacao_x: the station's log got no line matching '$pattern' in 30 s" >&2
  return 1
}

xe_animal() {
  local w=$1 tag=$2 answered stored
  xe_keys "$w" F2
  xe_type "$w" "$tag"
  answered=$(xe_log_count "Brinco OK\|Brinco já")
  xe_keys "$w" Return
  xe_log_wait "Brinco OK\|Brinco já" "$answered" 0.5 || return 1
  stored=$(xe_log_count "CONFIRMADO!\|NADA FOI GRAVADO\|NÃO GRAVADO")
  xe_keys "$w" F9 Down F10 Down F12
  xe_log_wait "CONFIRMADO!\|NADA FOI GRAVADO\|NÃO GRAVADO" "$stored" 1.5
}
