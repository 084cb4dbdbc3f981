#!/usr/bin/env bash
# Takes the interface viewer's and the SNMP Command tool's screenshots into docs/, with mouse
# clicks and key presses only: Kastrel's SNMP Interface on a map's device opens Dovrik on the
# agent's interfaces, one of which is then taken down and turns red; Kastrel's SNMP Command
# walks three rows of ifTable with get-next; an interface's data read in version 2c shows its
# 64-bit counters.
#
# Runs under Xvfb inside private network and mount namespaces: the agent is net-snmp's snmpd on
# the namespace's own loopback, with two ifb devices and a veth pair beside lo. The programs run
# from a copy of build/bin/, so the saved command they read stays out of the build.
# Needs root, xvfb-run, xdotool, snmpd and ImageMagick (scripts/install-deps.sh).
# Usage: sudo bash scripts/dovrik-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)
. "$root/scripts/lib-shots.sh"

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    shots_check dovrik-shots "$build/bin/Kastrel" "Kastrel and Dovrik" \
        xvfb-run xdotool /usr/sbin/snmpd /usr/bin/import /usr/bin/convert
    shots_check dovrik-shots "$build/bin/Dovrik" "Kastrel and Dovrik"
    shots_enter_namespace KORRIMAT_SHOT_STAGE
    ;;
namespace)
    ip link set lo up
    ip link add ifb0 type ifb
    ip link add ifb1 type ifb
    ip link add lan0 type veth peer name lan1
    ip addr add 10.198.1.1/24 dev lan0
    for link in ifb0 ifb1 lan0 lan1; do ip link set "$link" up; done
    tmp=$(mktemp -d /tmp/dovrik-shots.XXXXXX)
    shots_loopback_resolver "$tmp"
    shots_start_snmpd "$tmp"
    agent=$snmpd_pid
    trap 'kill $agent 2>/dev/null; wait $agent 2>/dev/null; rm -rf "$tmp"' EXIT
    for _ in $(seq 50); do
        snmpget -v1 -c public -t 1 -r 0 127.0.0.1 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1 && break
        sleep 0.1
    done
    export KORRIMAT_SHOT_STAGE=display KORRIMAT_SHOT_TMP=$tmp
    shots_xvfb bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "dovrik-shots: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_SHOT_TMP
shots_private_home "$tmp"
mkdir -p "$XDG_CONFIG_HOME/Korrimat"
cp -a "$build/bin" "$tmp/bin"
# The viewer polls every second and opens wide enough for its four icons in a row; Kastrel
# writes the agent into the same key when it starts the viewer.
cat >"$XDG_CONFIG_HOME/Korrimat/HKEY_CURRENT_USER.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Korrimat\Zentaro\Settings]
"WinPos"=dword:00c80258
"WinSize"=dword:008c0208
"PollOpt"=dword:00010001
REG
# The saved command the SNMP Command tool opens with: three columns of ifTable.
printf '%s\r\n' "[Command]" "count=1" "1=ifTable" "" "[ifTable]" "Count=3" \
    "1=ifIndex,1.3.6.1.2.1.2.2.1.1" "2=ifDescr,1.3.6.1.2.1.2.2.1.2" \
    "3=ifOperStatus,1.3.6.1.2.1.2.2.1.8" "Get=0" >"$tmp/bin/snmpcomm.ini"
"$build/tests/mibbrowser_map" "$tmp/agent.ksm"
cd "$tmp"
"$tmp/bin/Kastrel" "$tmp/agent.ksm" >"$tmp/kastrel.log" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null || true' EXIT

# Unlike the shared click, this one takes a button (3 opens the map's menu) and waits longer
# for the menu to open.
click() { xdotool mousemove "$1" "$2" sleep 0.2 click "${3:-1}" sleep 0.4; }
raw() { # raw NAME: the whole screen, for tuning the coordinates below
    [ -z "${KORRIMAT_SHOT_RAW:-}" ] || /usr/bin/import -window root "$KORRIMAT_SHOT_RAW/$1.png"
}
wait_window() {
    for _ in $(seq 75); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "dovrik-shots: no window \"$1\"" >&2
    return 1
}
shot() { # shot TITLE FILE
    local id
    id=$(xdotool search --name "$1" | head -n 1)
    /usr/bin/import -window "$id" "$tmp/shot.png"
    /usr/bin/convert "$tmp/shot.png" -colors 128 "$out/$2"
    echo "dovrik-shots: $out/$2"
}

wait_window Kastrel
sleep 2
raw 01-map
# The host is the map's first object; a right click on it opens the map's menu.
click "${KORRIMAT_HOST_X:-60}" "${KORRIMAT_HOST_Y:-150}" 3
raw 02-menu
# "SNMP Interface" in that menu: Kastrel starts the viewer.
click "${KORRIMAT_MENU_X:-124}" "${KORRIMAT_INTERFACE_Y:-296}"
wait_window "SNMP Interface - "
sleep 3
raw 03-viewer
ip link set ifb1 down
# The agent reads its links every few seconds; then one round of polls.
for _ in $(seq 60); do
    snmpget -v1 -c public -t 1 -r 0 -Oqv 127.0.0.1 1.3.6.1.2.1.2.2.1.8.3 | grep -q 2 && break
    sleep 0.5
done
sleep 6
shot "SNMP Interface - " dovrik-interfaces.png

# "SNMP Command" in the map's menu, then Execute three times.
click "${KORRIMAT_HOST_X:-60}" "${KORRIMAT_HOST_Y:-150}" 3
click "${KORRIMAT_MENU_X:-124}" "${KORRIMAT_COMMAND_Y:-318}"
wait_window "SNMP Command"
sleep 1
raw 04-command
win=$(xdotool search --name "SNMP Command" | head -n 1)
xdotool windowmove "$win" 120 300
sleep 0.5
for _ in 1 2 3; do
    xdotool key --window "$win" alt+e
    sleep 1
done
raw 05-walked
shot "SNMP Command" snmpcommand-iftable.png

# An interface read in version 2c: the data dialog ends with ifXTable's name, alias and the
# 64-bit octet counters.
"$build/tests/dovrik_data_shot" "$out"
echo "dovrik-shots: done"
