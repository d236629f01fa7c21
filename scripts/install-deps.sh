#!/usr/bin/env bash
# Installs the Debian packages the build, the service and the tests need.
# Runs apt-get only when something is missing.
set -euo pipefail
PKGS=(g++ cmake ninja-build ccache pkg-config
  clang libclang-rt-dev clang-format-14
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc unixodbc-dev unixodbc tdsodbc libsqliteodbc
  qt6-serialport-dev qt6-translations-l10n libcurl4-openssl-dev libsodium-dev minisign zlib1g-dev libqrencode-dev zbar-tools
  googletest libgtest-dev libbenchmark-dev
  postgresql python3 python3-pyftpdlib sqlite3 libsqlite3-dev
  cups-daemon cups-client cups
  fonts-arphic-uming fonts-liberation2 fonts-wqy-microhei
  netcat-openbsd procps faketime lintian dpkg-dev file poppler-utils)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
