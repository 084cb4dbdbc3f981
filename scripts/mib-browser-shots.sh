#!/usr/bin/env bash
# Opens Kastrel's MIB Browser on a map with the test agent and takes two screenshots into docs/:
# the system group (sysDescr walked) and the interfaces table (ifDescr walked), with mouse
# clicks and key presses only.
#
# Runs under Xvfb inside private network and mount namespaces: the agent is net-snmp's snmpd on
# the namespace's own loopback, with a pair of virtual Ethernet interfaces beside lo so the table has rows.
# Needs root, xvfb-run, xdotool, snmpd and ImageMagick (scripts/install-deps.sh).
# Usage: sudo bash scripts/mib-browser-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    [ "$(id -u)" -eq 0 ] || { echo "mib-browser-shots: must run as root (namespaces)" >&2; exit 1; }
    for tool in xvfb-run xdotool /usr/sbin/snmpd /usr/bin/import /usr/bin/convert; do
        command -v "$tool" >/dev/null || { echo "mib-browser-shots: $tool missing" >&2; exit 1; }
    done
    [ -x "$build/bin/Kastrel" ] || { echo "mib-browser-shots: Kastrel not built" >&2; exit 1; }
    export KORRIMAT_SHOT_STAGE=namespace KORRIMAT_BUILD_DIR=$build
    exec unshare --net --mount --propagation private bash "$0" "$out"
    ;;
namespace)
    ip link set lo up
    ip link add lan0 type veth peer name lan1
    ip addr add 10.198.1.1/24 dev lan0
    ip link set lan0 up
    ip link set lan1 up
    tmp=$(mktemp -d /tmp/mib-browser-shots.XXXXXX)
    echo "nameserver 127.0.0.1" >"$tmp/resolv.conf"
    mount --bind "$tmp/resolv.conf" /etc/resolv.conf
    mkdir -p "$tmp/persist"
    SNMP_PERSISTENT_DIR=$tmp/persist MIBS= /usr/sbin/snmpd -f -C -c "$root/tests/peers/snmpd.conf" \
        -I -smux -Lf "$tmp/snmpd.log" udp:127.0.0.1:161 &
    agent=$!
    trap 'kill $agent 2>/dev/null; wait $agent 2>/dev/null; rm -rf "$tmp"' EXIT
    for _ in $(seq 50); do
        snmpget -v1 -c public -t 1 -r 0 127.0.0.1 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1 && break
        sleep 0.1
    done
    export KORRIMAT_SHOT_STAGE=display KORRIMAT_SHOT_TMP=$tmp
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "mib-browser-shots: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_SHOT_TMP
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data HOME=$tmp/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME"
unset QT_QPA_PLATFORM
"$build/tests/mibbrowser_map" "$tmp/agent.ksm"
cd "$tmp"
"$build/bin/Kastrel" "$tmp/agent.ksm" >"$tmp/kastrel.log" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null || true' EXIT

click() { xdotool mousemove "$1" "$2" sleep 0.2 click "${3:-1}" sleep 0.4; }
key() { xdotool key --delay 80 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.3; }
raw() { # raw NAME: the whole screen, for tuning the coordinates below
    [ -z "${KORRIMAT_SHOT_RAW:-}" ] || /usr/bin/import -window root "$KORRIMAT_SHOT_RAW/$1.png"
}
shot() { # shot FILE: the browser's window only
    sleep "${2:-1}"
    local id
    id=$(xdotool search --name "MIB Viewer - " | head -n 1)
    /usr/bin/import -window "$id" "$tmp/shot.png"
    /usr/bin/convert "$tmp/shot.png" -colors 128 "$out/$1"
    echo "mib-browser-shots: $out/$1"
}

for _ in $(seq 50); do
    xdotool search --name Kastrel >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 2
raw 01-map
# The host is the map's first object; a right click on it opens the map's menu.
click "${KORRIMAT_HOST_X:-60}" "${KORRIMAT_HOST_Y:-150}" 3
raw 02-menu
# "Mib Browser" in that menu.
click "${KORRIMAT_MENU_X:-124}" "${KORRIMAT_MENU_Y:-340}"
for _ in $(seq 50); do
    xdotool search --name "MIB Viewer - " >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 1
raw 03-browser
win=$(xdotool search --name "MIB Viewer - " | head -n 1)
xdotool windowmove "$win" 300 200
xdotool windowfocus "$win" 2>/dev/null || true
sleep 0.5
# The tree holds the focus with system selected: open it and walk sysDescr.
key Right
key Down
shot mib-browser-system.png 2
# Back to system, up to interfaces' level, every folder below it open, then ifDescr.
key Left Left
type_text interfaces
sleep 1
key asterisk
sleep 1
type_text ifDescr
shot mib-browser-iftable.png 2
raw 04-done
echo "mib-browser-shots: done"
