#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Idempotent.
set -euo pipefail

BUILD_PKGS=(
    cmake ninja-build g++ libtsan2 clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev libgl-dev libxkbcommon-dev
    libsqlite3-dev libespeak-ng-dev espeak-ng-data libavahi-client-dev libsnmp-dev libssl-dev
    libsecret-1-dev libcpp-httplib-dev pkgconf qt6-websockets-dev
    debhelper dpkg-dev
)
TEST_PKGS=(
    xvfb x11-apps imagemagick espeak-ng sox nftables iproute2 iputils-ping
    snmpd snmp dnsmasq-base bind9-dnsutils python3-aiosmtpd efingerd finger socat
    poppler-utils sqlite3 unrtf xdotool locales shared-mime-info traceroute fping
    dbus gnome-keyring libsecret-tools
    chromium
    lintian libcap2-bin passwd libglib2.0-bin
)

want=("${BUILD_PKGS[@]}")
if [ "${1:-}" != "--build-only" ]; then
    want+=("${TEST_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests run one case under a locale with a decimal comma.
if [ "${1:-}" != "--build-only" ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    if grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi
