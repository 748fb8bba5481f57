#!/usr/bin/env bash
# Installs every Debian package the project needs. A no-op when all are present,
# so the run and test commands can call it every time.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git clang-format
  libsqlite3-dev sqlite3
  libpq-dev postgresql postgresql-contrib
  qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libmicrohttpd-dev libssl-dev libspdlog-dev
  libcups2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xauth x11-utils xdotool imagemagick openbox fonts-dejavu-core
  locales tzdata
  dpkg-dev libglib2.0-bin curl
  chromium nodejs
  prometheus
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The suite also runs under the plant's own locale, whose decimal comma must never
# reach a number the program reads or writes.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$' && [[ $(id -u) -eq 0 ]] && command -v localedef >/dev/null; then
    localedef -i pt_BR -f UTF-8 pt_BR.UTF-8 2>/dev/null || true
  fi
}

if ((${#missing[@]} == 0)); then
  ensure_locale
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The distribution's own cluster is not ours to run; tests start a private one.
if command -v pg_lsclusters >/dev/null && pg_lsclusters -h 2>/dev/null | grep -q online; then
  pg_ctlcluster --force "$(pg_lsclusters -h | awk 'NR==1{print $1}')" main stop 2>/dev/null || true
fi
ensure_locale
echo "setup: done"
