# What the screenshot scripts share: the checks before they start, the private network and
# mount namespaces they run in, a resolver on loopback, the Xvfb display, a home of their own
# and the mouse and key helpers. Sourced by scripts/*-shots.sh and scripts/walkthrough.sh after
# they set `root`, `build` and `out`; each message starts with the script's name.

# shots_check NAME BUILT LABEL TOOL...: root, every tool and the built program BUILT (named
# LABEL in the message), or the script stops.
shots_check() {
    local name=$1 built=$2 label=$3 tool
    shift 3
    [ "$(id -u)" -eq 0 ] || { echo "$name: must run as root (namespaces)" >&2; exit 1; }
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool missing" >&2; exit 1; }
    done
    [ -x "$built" ] || { echo "$name: $label not built" >&2; exit 1; }
}

# shots_enter_namespace STAGE_VARIABLE: runs the script again in private network and mount
# namespaces, with the stage set to "namespace".
shots_enter_namespace() {
    export "$1=namespace" KORRIMAT_BUILD_DIR="$build"
    exec unshare --net --mount --propagation private bash "$0" "$out"
}

# shots_loopback_resolver TMP: lookups stay on loopback; whatever the host's resolver is,
# here it is 127.0.0.1.
shots_loopback_resolver() {
    echo "nameserver 127.0.0.1" >"$1/resolv.conf"
    mount --bind "$1/resolv.conf" /etc/resolv.conf
}

# shots_start_snmpd TMP [CONF]: the test agent on the namespace's loopback (with CONF read
# after its own configuration, e.g. the tests' v3 users); its id in snmpd_pid.
shots_start_snmpd() {
    mkdir -p "$1/snmp-persist"
    SNMP_PERSISTENT_DIR=$1/snmp-persist MIBS= /usr/sbin/snmpd -f -C \
        -c "$root/tests/peers/snmpd.conf${2:+,$2}" -I -smux -Lf "$1/snmpd.log" \
        udp:127.0.0.1:161 &
    snmpd_pid=$!
}

# shots_wait_snmpd: up to five seconds for the agent to answer.
shots_wait_snmpd() {
    for _ in $(seq 50); do
        snmpget -v1 -c public -t 1 -r 0 127.0.0.1 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1 && return 0
        sleep 0.1
    done
}

# shots_xvfb COMMAND...: runs the command on a display of its own.
shots_xvfb() {
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
}

# shots_private_home TMP: settings, data and home inside TMP, and Qt on the X display.
shots_private_home() {
    export XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data HOME=$1/home
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME"
    unset QT_QPA_PLATFORM
}

# shots_wait_window NAME: waits up to ten seconds for a window whose title holds NAME.
shots_wait_window() {
    for _ in $(seq 50); do
        xdotool search --name "$1" >/dev/null 2>&1 && break
        sleep 0.2
    done
}

click() { xdotool mousemove "$1" "$2" sleep 0.2 click 1 sleep 0.3; }
key() { xdotool key --delay 80 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 40 "$1"; sleep 0.2; }
drag() { # drag X1 Y1 X2 Y2
    xdotool mousemove "$1" "$2" sleep 0.2 mousedown 1 sleep 0.2 \
        mousemove "$(( ($1 + $3) / 2 ))" "$(( ($2 + $4) / 2 ))" sleep 0.1 \
        mousemove "$3" "$4" sleep 0.2 mouseup 1 sleep 0.3
}
