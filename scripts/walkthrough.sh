#!/usr/bin/env bash
# Walks through Kastrel the way a user would, with mouse clicks and key presses only, and takes a
# screenshot after every step into docs/walkthrough-NN-*.png:
#   new map (Blank Map in the wizard), three hosts, a line, a text, Save As demo.ksm, close,
#   reopen, Monitor.
#
# It runs under Xvfb (no window manager, so every window sits where Qt puts it and the
# coordinates below stay valid) inside private network and mount namespaces: the hosts are
# 127.0.0.1, 127.0.0.2 and 127.0.0.3 on the namespace's own loopback, name lookups go to
# 127.0.0.1 where nothing answers, and nothing leaves the machine. Echo requests to 127.0.0.3 are
# dropped at first, so that host goes down; the rule is lifted later and it comes up again.
#
# Needs root (namespaces, nft), xvfb-run, xdotool, nft and ImageMagick (scripts/install-deps.sh).
# Usage: sudo bash scripts/walkthrough.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)
. "$root/scripts/lib-shots.sh"

case "${KORRIMAT_WALK_STAGE:-}" in
'')
    shots_check walkthrough "$build/bin/Kastrel" "$build/bin/Kastrel" \
        xvfb-run xdotool nft /usr/bin/import /usr/bin/convert
    shots_enter_namespace KORRIMAT_WALK_STAGE
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/walkthrough.XXXXXX)
    trap 'rm -rf "$tmp"' EXIT
    shots_loopback_resolver "$tmp"
    nft add table ip walkthrough
    nft add chain ip walkthrough input '{ type filter hook input priority 0; }'
    nft add rule ip walkthrough input ip daddr 127.0.0.3 icmp type echo-request drop
    export KORRIMAT_WALK_STAGE=display KORRIMAT_WALK_TMP=$tmp
    shots_xvfb bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "walkthrough: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_WALK_TMP
shots_private_home "$tmp"
mkdir -p "$tmp/maps"
rm -f "$out"/walkthrough-[0-9][0-9]-*.png

# A new map keeps its history in the program's data folder until it is saved.
newdb="$build/bin/data/New Map1.mdb"
[ -e "$newdb" ] && keepdb=1 || keepdb=0
# The file dialogs start in the temporary home (no map opened yet): never the source tree.
cd "$tmp/maps"
"$build/bin/Kastrel" >"$tmp/kastrel.log" 2>&1 &
app=$!
finish() {
    local rc=$?
    kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    [ "$keepdb" = 1 ] || rm -f "$newdb"
    exit "$rc"
}
trap finish EXIT

step=0
shot() { # shot NAME [WAIT]: the part of the screen the program uses, in few colours to stay small
    step=$((step + 1))
    local file
    file=$(printf '%s/walkthrough-%02d-%s.png' "$out" "$step" "$1")
    sleep "${2:-0.7}"
    /usr/bin/import -window root "$tmp/shot.png"
    /usr/bin/convert "$tmp/shot.png" -crop 660x500+30+30 +repage -colors 128 "$file"
    # Full-size copies help when the coordinates below need tuning.
    [ -z "${KORRIMAT_WALK_RAW:-}" ] || cp "$tmp/shot.png" "$KORRIMAT_WALK_RAW/${file##*/}"
    echo "walkthrough: $file"
}

# Wait for the main window.
shots_wait_window Kastrel
sleep 1.5
shot started

# 1. File New on the toolbar: the map wizard opens; Blank Map and Finish (Alt+B, Enter) give
# the new map, empty, in Modify Map with the drawing toolbar on a row of its own, and as the
# first map it fills the whole work area.
click 75 84
sleep 1.5
key alt+b
key Return
shot new-map 2
shot maximised 0.3

# 2. Add Host on the drawing toolbar, three times: name, Tab, address, Enter.
add_host() {
    click 75 115
    sleep 0.8
    type_text "$1"
    key Tab
    type_text "$2"
    [ -z "${3:-}" ] || shot "$3"
    key Return
}
add_host web 127.0.0.1 add-host-dialog
add_host files 127.0.0.2
add_host printer 127.0.0.3
shot three-hosts 1

# 3. Spread the hosts out by dragging them.
drag 127 163 313 272
drag 175 163 522 178
shot hosts-placed 0.5

# 4. Line tool, then a drag from web to files.
click 100 115
drag 104 172 298 272
shot line 0.5

# 5. Text tool, a click on the map, the text, Enter.
click 200 115
click 125 352
type_text "Demo network"
shot text-typing 0.3
key Return
shot text 0.5

# 6. File > Save As: the file dialog takes the path of demo.ksm, Enter.
click 86 58
shot file-menu 0.5
click 129 146
sleep 1
type_text "$tmp/maps/demo.ksm"
shot save-as-path 0.3
key Return
shot saved 1
[ -s "$tmp/maps/demo.ksm" ] || { echo "walkthrough: demo.ksm was not saved" >&2; exit 1; }

# 7. Close the map with its window's close button, at the right end of the menu bar while the
# window is maximised; a saved map closes without a question.
click 679 59
shot closed 1

# 8. Open on the toolbar, the path of demo.ksm, Enter: the map comes back as it was saved.
click 100 84
sleep 1
type_text "$tmp/maps/demo.ksm"
shot open-dialog 0.3
key Return
shot reopened 2

# 9. Monitor on the main toolbar. One host is checked per tick (every 12 s by default):
# web at once, files next, then printer, whose echo requests are dropped, so it goes down.
click 321 84
shot monitor-web-up 3
shot monitor-files-up 11
shot monitor-printer-down 13
# Now printer answers again, and its check in the next round brings it up.
nft delete table ip walkthrough
sleep 30
shot monitor-printer-up 6
[ -z "${KORRIMAT_WALK_RAW:-}" ] || cp "$tmp/kastrel.log" "$KORRIMAT_WALK_RAW/"
echo "walkthrough: done"
