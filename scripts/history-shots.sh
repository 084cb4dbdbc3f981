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
. "$root/scripts/lib-shots.sh"

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    shots_check history-shots "$build/tests/history_shot" history_shot xvfb-run /usr/sbin/snmpd
    shots_enter_namespace KORRIMAT_SHOT_STAGE
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/history-shots.XXXXXX)
    snmpd_pid=
    trap '[ -n "$snmpd_pid" ] && kill "$snmpd_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
    shots_loopback_resolver "$tmp"
    mkdir -p "$tmp/config"
    shots_start_snmpd "$tmp"
    sleep 1
    export KORRIMAT_SHOT_STAGE=display XDG_CONFIG_HOME=$tmp/config
    unset QT_QPA_PLATFORM
    shots_xvfb "$build/tests/history_shot" "$out"
    exit $?
    ;;
*)
    echo "history-shots: unknown stage" >&2
    exit 1
    ;;
esac
