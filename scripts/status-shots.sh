#!/usr/bin/env bash
# The same map monitored without a display and opened in the desktop program, pictured into
# docs/: status-desktop-notice.png (the desktop program opening the map, which names the
# process that monitors it), status-desktop.png (the map shown read-only beside the headless
# monitor), status-desktop-edit.png (its Edit menu, nothing enabled that would change the map)
# and status-headless-page.png (the monitor's status page in headless chromium, one
# device red). The map (tests/app/statuspage_map.cpp) has a router, a web server and a printer
# on the namespace's loopback; echoes to the printer (127.0.0.3) are dropped, so it is down.
# The desktop program is driven with mouse clicks and key presses only.
#
# It runs inside private network and mount namespaces under Xvfb; nothing leaves the machine.
# Needs root (namespaces, nft), xvfb-run, xdotool, nft, curl, chromium and ImageMagick
# (scripts/install-deps.sh).
# Usage: sudo bash scripts/status-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)
. "$root/scripts/lib-shots.sh"

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    shots_check status-shots "$build/bin/Kastrel" Kastrel xvfb-run xdotool nft curl chromium \
        /usr/bin/import /usr/bin/convert
    for helper in statuspage_map statuspage_shot; do
        [ -x "$build/tests/$helper" ] || { echo "status-shots: $helper not built" >&2; exit 1; }
    done
    shots_enter_namespace KORRIMAT_SHOT_STAGE
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/status-shots.XXXXXX)
    trap 'rm -rf "$tmp"' EXIT
    shots_loopback_resolver "$tmp"
    nft add table ip status_shots
    nft add chain ip status_shots input '{ type filter hook input priority 0; }'
    nft add rule ip status_shots input ip daddr 127.0.0.3 icmp type echo-request drop
    export KORRIMAT_SHOT_STAGE=display KORRIMAT_SHOT_TMP=$tmp
    shots_xvfb bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "status-shots: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_SHOT_TMP
shots_private_home "$tmp"
mkdir -p "$tmp/maps"
map=$tmp/maps/lab.ksm
"$build/tests/statuspage_map" "$map"
cd "$tmp"

# The headless monitor: no display whatever the environment says.
"$build/bin/Kastrel" --headless "$map" 2>"$tmp/headless.log" &
monitor=$!
app=
finish() {
    local rc=$?
    [ -z "$app" ] || { kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true; }
    kill -TERM "$monitor" 2>/dev/null && wait "$monitor" 2>/dev/null || true
    [ -z "${KORRIMAT_SHOT_RAW:-}" ] || cp "$tmp"/*.log "$KORRIMAT_SHOT_RAW/" 2>/dev/null || true
    exit "$rc"
}
trap finish EXIT
page=http://127.0.0.1:8147
state_of() { # state_of NAME: the device's state on the monitor's API
    curl -s "$page/api/devices" | python3 -c '
import json, sys
print(next((d["state"] for d in json.load(sys.stdin) if d["name"] == sys.argv[1]), ""))' "$1" \
        2>/dev/null || true
}
for _ in $(seq 100); do
    [ "$(state_of printer)" = down ] && [ "$(state_of web)" = up ] && break
    sleep 0.2
done
[ "$(state_of printer)" = down ] || { echo "status-shots: printer is not down" >&2; cat "$tmp/headless.log" >&2; exit 1; }
echo "status-shots: the monitor shows printer down, web $(state_of web), router $(state_of router)"

# The monitor's status page in headless chromium, driven over DevTools.
"$build/tests/statuspage_shot" "$page/" "$tmp/page.png" 1000 500 >"$tmp/chromium.log" 2>&1 ||
    { echo "status-shots: chromium took no screenshot" >&2; cat "$tmp/chromium.log" >&2; exit 1; }
/usr/bin/convert "$tmp/page.png" -colors 128 "$out/status-headless-page.png"
echo "status-shots: $out/status-headless-page.png"

raw() { # raw NAME: the whole screen, for tuning the coordinates below
    [ -z "${KORRIMAT_SHOT_RAW:-}" ] || /usr/bin/import -window root "$KORRIMAT_SHOT_RAW/$1.png"
}
shot() { # shot FILE X Y W H [WAIT]: a part of the screen, in few colours to stay small
    sleep "${6:-0.7}"
    /usr/bin/import -window root "$tmp/shot.png"
    /usr/bin/convert "$tmp/shot.png" -crop "$4x$5+$2+$3" +repage -colors 128 "$out/$1"
    echo "status-shots: $out/$1"
}

# The desktop program, with no map at start-up; Open on the toolbar, the map's path, Enter.
"$build/bin/Kastrel" >"$tmp/kastrel.log" 2>&1 &
app=$!
shots_wait_window Kastrel
sleep 1.5
raw 01-started
click 100 84
sleep 1
type_text "$map"
key Return
sleep 1.5
raw 02-notice
shot status-desktop-notice.png 30 30 660 500 0.3
key Return
# The pointer off the toolbar, so the first pane says "Ready" again.
xdotool mousemove 600 300
sleep 1
raw 03-read-only
shot status-desktop.png 30 30 660 500 0.5
# The Edit menu: nothing that would change the map.
click 106 58
raw 04-edit-menu
shot status-desktop-edit.png 30 30 660 500 0.5
key Escape
echo "status-shots: done"
