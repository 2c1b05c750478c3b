#!/usr/bin/env bash
# Installs what building, running and testing Nimbalo need: Debian packages and the npm packages
# of package-lock.json. Idempotent; `deps.sh --check` only reports whether anything is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config ccache
  nlohmann-json3-dev libbrotli-dev libsqlite3-dev libsimdjson-dev libsodium-dev libcurl4-openssl-dev
  libicu-dev
  libpng-dev
  libarchive-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxi-dev libxfixes-dev libxcursor-dev libatspi2.0-dev libegl-dev libgles-dev
  # running: the interface is in Chinese (CJK glyphs) and its labels carry emoji; a desktop
  # session without a message bus of its own gets one started for it (the tray indicator, the
  # settings the file chooser and a cursor apply store)
  fonts-noto-cjk fonts-noto-color-emoji dbus-x11
  # tests
  libgtest-dev libgmock-dev sqlite3 chromium xvfb xauth xdotool xclip x11-utils x11-apps imagemagick curl
  openbox wmctrl
  python3 adwaita-icon-theme openssl
)

missing_apt() {
  local p
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
  command -v node >/dev/null 2>&1 || echo nodejs
  command -v npm >/dev/null 2>&1 || echo npm
}

lock_stamp() { sha256sum package-lock.json | cut -d' ' -f1; }
npm_current() { [ -f node_modules/.nimbalo-lock ] && [ "$(cat node_modules/.nimbalo-lock)" = "$(lock_stamp)" ]; }

if [ "${1:-}" = "--check" ]; then
  [ -z "$(missing_apt)" ] && npm_current
  exit $?
fi

need=$(missing_apt | tr '\n' ' ')
if [ -n "${need// /}" ]; then
  echo "deps: installing Debian packages: $need"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

if ! npm_current; then
  echo "deps: installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error
  lock_stamp > node_modules/.nimbalo-lock
fi
