#!/usr/bin/env bash
# Runs the map wizard the way a user would, with key presses and mouse clicks only, and takes
# a screenshot of each page into docs/wizard-*.png and of the map it made into
# docs/wizard-placed-map.png: File New, Auto Scan, ICMP and the hosts file, the range
# 127.0.0.1 to 127.0.0.8, the services domain and http, Scan, Finish.
#
# It runs under Xvfb inside private network and mount namespaces: the hosts are loopback
# addresses of the namespace; echo requests to 127.0.0.4, .5, .7 and .8 are dropped, so only
# .1, .2, .3 and .6 answer; a name server on 127.0.0.1 names them, web servers listen on
# 127.0.0.2 and 127.0.0.3. Nothing leaves the machine.
#
# Needs root, xvfb-run, xdotool, nft, dnsmasq, socat and ImageMagick (scripts/install-deps.sh).
# Usage: sudo bash scripts/wizard-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)
. "$root/scripts/lib-shots.sh"

case "${KORRIMAT_WIZARD_STAGE:-}" in
'')
    shots_check wizard-shots "$build/bin/Kastrel" "$build/bin/Kastrel" \
        xvfb-run xdotool nft dnsmasq socat /usr/bin/import /usr/bin/convert
    shots_enter_namespace KORRIMAT_WIZARD_STAGE
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/wizard-shots.XXXXXX)
    pids=()
    cleanup() {
        for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
        rm -rf "$tmp"
    }
    trap cleanup EXIT
    shots_loopback_resolver "$tmp"
    printf '127.0.0.1\tlocalhost\n' >"$tmp/hosts"
    mount --bind "$tmp/hosts" /etc/hosts
    cat >"$tmp/dnsmasq.conf" <<CONF
port=53
listen-address=127.0.0.1
bind-interfaces
no-resolv
no-hosts
log-facility=-
ptr-record=1.0.0.127.in-addr.arpa,localhost.
ptr-record=2.0.0.127.in-addr.arpa,web.lan.
ptr-record=3.0.0.127.in-addr.arpa,files.lan.
ptr-record=6.0.0.127.in-addr.arpa,printer.lan.
local=/127.in-addr.arpa/
local=/lan/
CONF
    dnsmasq --conf-file="$tmp/dnsmasq.conf" --keep-in-foreground --pid-file="$tmp/dnsmasq.pid" \
        >"$tmp/dnsmasq.log" 2>&1 &
    pids+=($!)
    for a in 127.0.0.2 127.0.0.3; do
        socat TCP-LISTEN:80,bind=$a,reuseaddr,fork EXEC:/bin/true >/dev/null 2>&1 &
        pids+=($!)
    done
    nft add table ip wizard
    nft add chain ip wizard input '{ type filter hook input priority 0; }'
    nft add rule ip wizard input ip daddr '{ 127.0.0.4, 127.0.0.5, 127.0.0.7, 127.0.0.8 }' \
        icmp type echo-request drop
    sleep 0.5
    export KORRIMAT_WIZARD_STAGE=display KORRIMAT_WIZARD_TMP=$tmp
    shots_xvfb bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "wizard-shots: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_WIZARD_TMP
shots_private_home "$tmp"
mkdir -p "$XDG_CONFIG_HOME/Korrimat" "$tmp/maps"
# The system hive is the script's own: discovery reads no real name servers or gateways.
printf 'REGEDIT4\r\n\r\n' >"$XDG_CONFIG_HOME/Korrimat/HKEY_LOCAL_MACHINE.reg"

newdb="$build/bin/data/New Map1.mdb"
[ -e "$newdb" ] && keepdb=1 || keepdb=0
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

raw=${KORRIMAT_WIZARD_RAW:-}
shot() { # shot NAME [WAIT] [GEOMETRY]
    local file=$out/$1.png
    sleep "${2:-0.7}"
    /usr/bin/import -window root "$tmp/shot.png"
    /usr/bin/convert "$tmp/shot.png" -crop "${3:-660x500+30+30}" +repage -colors 192 "$file"
    [ -z "$raw" ] || cp "$tmp/shot.png" "$raw/$1.png"
    echo "wizard-shots: $file"
}

shots_wait_window Kastrel
sleep 1.5

# The wizard's place on the screen, for the page shots and the clicks inside it.
click 75 84
sleep 1.5
wid=$(xdotool search --name '^Map Wizard$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
page() { shot "$1" "${2:-0.7}" "${ww}x${wh}+${wx}+${wy}"; }
at() { click $((wx + $1)) $((wy + $2)); }
page wizard-1-start

# Auto Scan, Next: the methods; the hosts file besides ICMP.
key Return
key alt+h
page wizard-2-methods
key Return
# The range 127.0.0.1 to 127.0.0.8, time-out 200 ms.
key alt+s
first=1
for field in 127 0 0 1 0 8 200; do
    [ "$first" = 1 ] || key Tab
    first=0
    key ctrl+a
    type_text "$field"
done
page wizard-3-range
key Return
page wizard-4-hosts
key Return
page wizard-5-services
# Tick domain (53) and http (80).
at 147 132
at 147 160
page wizard-5-services 0.3
key Return
page wizard-6-devices 0.5
# Scan: the sweep runs, then each answering host's services are tested (a silent name server
# takes 4 s to say nothing).
key alt+s
page wizard-6-scanning 1.2
sleep 16
page wizard-6-found 0.5
# Finish places the ticked devices on the new map.
key alt+f
shot wizard-placed-map 2
echo "wizard-shots: done"
