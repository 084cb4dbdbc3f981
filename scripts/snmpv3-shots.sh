#!/usr/bin/env bash
# Takes the version 3 screenshots into docs/: the device sheet's SNMP page set to v3 authPriv
# (user, SHA-256, AES, pass phrases) on a live map, and the map's Statistics tab with the
# 64-bit counter monitoring then read with those credentials. The end-to-end test
# (tst_monitoring sheetSetsV3ThenMonitoringReads) drives the sheet with clicks and keys and
# saves both pictures when KORRIMAT_V3_SHOTS names a folder.
#
# Runs under Xvfb inside private network and mount namespaces, with the tests' agent (its v3
# users from tests/peers/snmpd-users.conf) and name server on the namespace's own loopback.
# Needs root, xvfb-run, snmpd, dnsmasq and ImageMagick (scripts/install-deps.sh).
# Usage: sudo bash scripts/snmpv3-shots.sh [output-dir]     (default: docs/)
set -euo pipefail
# The later stages start the script again by its path, from other folders.
case $0 in /*) ;; *) exec bash "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$@" ;; esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)
. "$root/scripts/lib-shots.sh"
peers=$root/tests/peers

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    shots_check snmpv3-shots "$build/tests/tst_monitoring" "tst_monitoring" \
        xvfb-run /usr/sbin/snmpd dnsmasq /usr/bin/convert
    shots_enter_namespace KORRIMAT_SHOT_STAGE
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/snmpv3-shots.XXXXXX)
    shots_loopback_resolver "$tmp"
    shots_start_snmpd "$tmp" "$peers/snmpd-users.conf"
    agent=$snmpd_pid
    dnsmasq --conf-file="$peers/dnsmasq.conf" --pid-file="$tmp/dnsmasq.pid" \
        >"$tmp/dnsmasq.log" 2>&1 &
    names=$!
    trap 'kill $agent $names 2>/dev/null; wait $agent $names 2>/dev/null; umount /etc/resolv.conf; rm -rf "$tmp"' EXIT
    shots_wait_snmpd
    export KORRIMAT_SHOT_STAGE=display KORRIMAT_SHOT_TMP=$tmp
    shots_xvfb bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "snmpv3-shots: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_SHOT_TMP
shots_private_home "$tmp"
export KORRIMAT_TEST_SNMPD=127.0.0.1 KORRIMAT_TEST_DNS=127.0.0.1 KORRIMAT_TEST_TMP=$tmp
mkdir -p "$tmp/shots"
KORRIMAT_V3_SHOTS=$tmp/shots "$build/tests/tst_monitoring" sheetSetsV3ThenMonitoringReads
for shot in sheet-snmp-v3 monitoring-v3; do
    /usr/bin/convert "$tmp/shots/$shot.png" -colors 128 "$out/$shot.png"
    echo "snmpv3-shots: $out/$shot.png"
done
echo "snmpv3-shots: done"
