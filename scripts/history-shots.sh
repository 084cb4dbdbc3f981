#!/usr/bin/env bash
# Takes the screenshots of the log window's history views into docs/history-*.png: a device on
# the namespace's own loopback is monitored for a few polls on top of a generated month of
# history (tests/historyviews/history_shot.cpp), then each tab is pictured.
#
# It runs inside private network and mount namespaces, with snmpd (tests/peers/snmpd.conf) on
# 127.0.0.1 and name lookups going to 127.0.0.1, under Xvfb; nothing leaves the machine.
# Needs root (namespaces), xvfb-run and snmpd (scripts/install-deps.sh).
# Usage: sudo bash scripts/history-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    [ "$(id -u)" -eq 0 ] || { echo "history-shots: must run as root (namespaces)" >&2; exit 1; }
    for tool in xvfb-run /usr/sbin/snmpd; do
        command -v "$tool" >/dev/null || { echo "history-shots: $tool missing" >&2; exit 1; }
    done
    [ -x "$build/tests/history_shot" ] || { echo "history-shots: history_shot not built" >&2; exit 1; }
    export KORRIMAT_SHOT_STAGE=namespace KORRIMAT_BUILD_DIR=$build
    exec unshare --net --mount --propagation private bash "$0" "$out"
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/history-shots.XXXXXX)
    snmpd_pid=
    trap '[ -n "$snmpd_pid" ] && kill "$snmpd_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
    echo "nameserver 127.0.0.1" >"$tmp/resolv.conf"
    mount --bind "$tmp/resolv.conf" /etc/resolv.conf
    mkdir -p "$tmp/snmp-persist" "$tmp/config"
    SNMP_PERSISTENT_DIR=$tmp/snmp-persist MIBS= /usr/sbin/snmpd -f -C \
        -c "$root/tests/peers/snmpd.conf" -I -smux -Lf "$tmp/snmpd.log" udp:127.0.0.1:161 &
    snmpd_pid=$!
    sleep 1
    export KORRIMAT_SHOT_STAGE=display XDG_CONFIG_HOME=$tmp/config
    unset QT_QPA_PLATFORM
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/tests/history_shot" "$out"
    exit $?
    ;;
*)
    echo "history-shots: unknown stage" >&2
    exit 1
    ;;
esac
