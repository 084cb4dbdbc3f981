#!/usr/bin/env bash
# Takes the screenshots of the network tools from a map, with mouse clicks and key presses only,
# into docs/tools-*.png: Ping on a device, Trace Route through two routers with Add to Map, and
# Finger against efingerd.
#
# It runs under Xvfb inside private network and mount namespaces. This machine's namespace gets
# 10.197.1.2 and reaches a far host 10.197.3.2 through two routers in namespaces of their own
# (10.197.1.1 and 10.197.2.2, named r1.chain.test and r2.chain.test in a private hosts file);
# efingerd answers on 127.0.0.1:79 with scripts of its own. Nothing leaves the machine.
#
# Needs root, xvfb-run, xdotool, iproute2, efingerd, socat and ImageMagick
# (scripts/install-deps.sh).
# Usage: sudo bash scripts/tools-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)

case "${KORRIMAT_SHOTS_STAGE:-}" in
'')
    [ "$(id -u)" -eq 0 ] || { echo "tools-shots: must run as root (namespaces)" >&2; exit 1; }
    for tool in xvfb-run xdotool ip socat /usr/sbin/efingerd /usr/bin/import /usr/bin/convert; do
        command -v "$tool" >/dev/null || { echo "tools-shots: $tool missing" >&2; exit 1; }
    done
    [ -x "$build/bin/Kastrel" ] || { echo "tools-shots: $build/bin/Kastrel not built" >&2; exit 1; }
    export KORRIMAT_SHOTS_STAGE=namespace KORRIMAT_BUILD_DIR=$build
    exec unshare --net --mount --propagation private bash "$0" "$out"
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/tools-shots.XXXXXX)
    pre=ktshots$$
    peer=""
    cleanup() {
        [ -z "$peer" ] || kill "$peer" 2>/dev/null || true
        for n in r1 r2 f; do ip netns del "$pre-$n" 2>/dev/null || true; done
        rm -rf "$tmp"
    }
    trap cleanup EXIT
    echo "nameserver 127.0.0.1" >"$tmp/resolv.conf"
    mount --bind "$tmp/resolv.conf" /etc/resolv.conf
    { cat /etc/hosts; printf '10.197.1.1\tr1.chain.test\n10.197.2.2\tr2.chain.test\n'; } >"$tmp/hosts"
    mount --bind "$tmp/hosts" /etc/hosts

    # This namespace -- R1 -- R2 -- far host.
    for n in r1 r2 f; do ip netns add "$pre-$n"; ip -n "$pre-$n" link set lo up; done
    ip link add h-r1 type veth peer name r1-h netns "$pre-r1"
    ip link add r1-r2 netns "$pre-r1" type veth peer name r2-r1 netns "$pre-r2"
    ip link add r2-f netns "$pre-r2" type veth peer name f-r2 netns "$pre-f"
    ip addr add 10.197.1.2/24 dev h-r1 && ip link set h-r1 up
    ip -n "$pre-r1" addr add 10.197.1.1/24 dev r1-h
    ip -n "$pre-r1" addr add 10.197.2.1/24 dev r1-r2
    ip -n "$pre-r2" addr add 10.197.2.2/24 dev r2-r1
    ip -n "$pre-r2" addr add 10.197.3.1/24 dev r2-f
    ip -n "$pre-f" addr add 10.197.3.2/24 dev f-r2
    for l in "r1 r1-h" "r1 r1-r2" "r2 r2-r1" "r2 r2-f" "f f-r2"; do
        set -- $l; ip -n "$pre-$1" link set "$2" up
    done
    ip route add 10.197.0.0/16 via 10.197.1.1
    ip -n "$pre-r1" route add 10.197.3.0/24 via 10.197.2.2
    ip -n "$pre-r2" route add 10.197.1.0/24 via 10.197.2.1
    ip -n "$pre-f" route add 10.197.0.0/16 via 10.197.3.1
    for n in r1 r2; do
        ip netns exec "$pre-$n" sysctl -qw net.ipv4.ip_forward=1
        ip netns exec "$pre-$n" sysctl -qw net.ipv4.icmp_ratelimit=0
    done

    # efingerd with answers of its own, behind socat on loopback.
    mkdir -p "$tmp/efingerd"
    printf '#!/bin/sh\nprintf "Login     Name            Tty   Idle\\r\\nalice     Alice Example   pts/0    3\\r\\nbob       Bob Example     pts/1   12\\r\\n"\n' >"$tmp/efingerd/list"
    printf '#!/bin/sh\nprintf "Login: %%s\\r\\nDirectory: /home/%%s\\r\\nPlan: \\033[31mred\\033[0m text stays text\\r\\n" "$3" "$3"\n' >"$tmp/efingerd/luser"
    printf '#!/bin/sh\nprintf "No such user.\\r\\n"\n' >"$tmp/efingerd/nouser"
    printf '#!/bin/sh\n/usr/sbin/efingerd -n -u\nexit 0\n' >"$tmp/efingerd/serve"
    chmod 755 "$tmp/efingerd"/*
    mount --bind "$tmp/efingerd" /etc/efingerd
    socat TCP-LISTEN:79,bind=127.0.0.1,reuseaddr,fork EXEC:"$tmp/efingerd/serve" &
    peer=$!

    export KORRIMAT_SHOTS_STAGE=display KORRIMAT_SHOTS_TMP=$tmp
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$out"
    exit $?
    ;;
display) ;;
*)
    echo "tools-shots: unknown stage" >&2
    exit 1
    ;;
esac

# ---- inside the namespace, on the Xvfb display -------------------------------------------------
tmp=$KORRIMAT_SHOTS_TMP
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data HOME=$tmp/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME" "$tmp/maps"
unset QT_QPA_PLATFORM

newdb="$build/bin/data/New Map1.mdb"
[ -e "$newdb" ] && keepdb=1 || keepdb=0
cd "$tmp/maps"
"$build/bin/Kastrel" >"$tmp/kastrel.log" 2>&1 &
app=$!
finish() {
    local rc=$?
    kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    [ "$keepdb" = 1 ] || rm -f "$newdb" "$newdb-wal" "$newdb-shm"
    exit "$rc"
}
trap finish EXIT

shot() { # shot NAME GEOMETRY [WAIT]
    sleep "${3:-0.7}"
    /usr/bin/import -window root "$tmp/shot.png"
    [ -z "${KORRIMAT_SHOTS_RAW:-}" ] || cp "$tmp/shot.png" "$KORRIMAT_SHOTS_RAW/$1-raw.png"
    [ "$2" = raw ] && return 0
    /usr/bin/convert "$tmp/shot.png" -crop "$2" +repage -colors 128 "$out/$1.png"
    echo "tools-shots: $out/$1.png"
}
click() { xdotool mousemove "$1" "$2" sleep 0.2 click 1 sleep 0.3; }
key() { xdotool key --delay 80 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 40 "$1"; sleep 0.2; }

for _ in $(seq 50); do
    xdotool search --name Kastrel >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 1.5

# A new map (the first one fills the frame) with two hosts: this machine's loopback and the
# far host.
click 75 84
sleep 2
add_host() {
    click 75 115
    sleep 0.8
    type_text "$1"
    key Tab
    type_text "$2"
    key Return
}
add_host web 127.0.0.1
add_host far 10.197.3.2

drag() { # drag X1 Y1 X2 Y2
    xdotool mousemove "$1" "$2" sleep 0.2 mousedown 1 sleep 0.2 \
        mousemove "$(( ($1 + $3) / 2 ))" "$(( ($2 + $4) / 2 ))" sleep 0.1 \
        mousemove "$3" "$4" sleep 0.2 mouseup 1 sleep 0.3
}
drag 127 163 420 300
click 80 160
click 167 58

# Ping on web: its address is offered first; Start sends three echoes, a second apart.
click 185 191
sleep 1
key Return
shot tools-ping 660x500+30+30 3.5
key Escape

# Trace Route on far: Start lists the two routers and the host, Resolve Adrress names them.
click 420 298
click 167 58
click 209 169
sleep 1
key Return
sleep 2
key alt+r
shot tools-traceroute 660x500+30+30 1.5
# Add to Map puts the hops on the map as routers.
click 261 387
shot tools-traceroute-added 660x500+30+30 1.5

# Finger on web: the list of users, then one account, each answer below the one before.
click 80 160
click 167 58
click 192 147
sleep 1
key Return
sleep 1
type_text root
key Return
shot tools-finger 660x500+30+30 1.5
key Escape
echo "tools-shots: done"
