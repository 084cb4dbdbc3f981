#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it, uses the installed copy as an
# ordinary user made for the test (a home and XDG folders of its own, in private network and
# mount namespaces with nothing but loopback), removes the package and checks that nothing of
# it is left. Needs root: it installs packages and makes a user.
# Usage: sudo bash scripts/test-package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

case "${KORRIMAT_PKG_STAGE:-}" in
'')
    [ "$(id -u)" -eq 0 ] || { echo "test-package: must run as root" >&2; exit 1; }
    tmp=$(mktemp -d /tmp/korrimat-pkg.XXXXXX)
    chmod 755 "$tmp"
    user=ktpkg$$
    cleanup() {
        userdel "$user" 2>/dev/null || true
        rm -rf "$tmp"
    }
    trap cleanup EXIT
    fail() { echo "test-package: FAIL: $*" >&2; exit 1; }

    deb=$(bash "$root/scripts/build-deb.sh" "$tmp/deb")
    echo "test-package: built $deb"
    lintian --fail-on error "$deb" || fail "lintian reports errors"
    echo "test-package: lintian reports no errors"

    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb" >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log" >&2; fail "the package does not install"; }
    dpkg -L kastrel | sort >"$tmp/files"
    for f in /usr/bin/kastrel /usr/bin/dovrik /usr/share/korrimat/mib.txt \
             /usr/share/korrimat/services.ini /usr/share/korrimat/data/Sklarin.mdb \
             /usr/share/applications/kastrel.desktop /usr/share/man/man1/kastrel.1.gz; do
        grep -qx "$f" "$tmp/files" || fail "$f is not installed"
    done
    ls /usr/lib/x86_64-linux-gnu/libVarnoth.so.* >/dev/null || fail "libVarnoth is not installed"
    getcap /usr/bin/kastrel | grep -q cap_net_raw || fail "kastrel has no raw-socket capability"

    useradd --home-dir "$tmp/home" --no-create-home --shell /bin/sh "$user"
    mkdir -p "$tmp/home"
    chown "$user:" "$tmp/home"
    export KORRIMAT_PKG_STAGE=namespace KORRIMAT_PKG_TMP=$tmp KORRIMAT_PKG_USER=$user
    unshare --net --mount --propagation private bash "$0" || fail "the installed copy did not work"
    dpkg --verify kastrel || fail "files of the package changed while it was used"

    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 kastrel >"$tmp/remove.log" 2>&1 ||
        { cat "$tmp/remove.log" >&2; fail "the package does not remove"; }
    left=0
    while read -r f; do
        case "$f" in /usr/*) ;; *) continue ;; esac
        # Folders the system shares (/usr/bin, ...) stay; files and our own folders go.
        if [ -e "$f" ] && { [ ! -d "$f" ] || [ "$f" = /usr/share/korrimat ]; }; then
            echo "test-package: left behind: $f" >&2
            left=1
        fi
    done <"$tmp/files"
    [ "$left" = 0 ] || fail "the removed package left files in /usr"
    echo "test-package: removed, nothing left in /usr"
    echo "test-package: PASS"
    exit 0
    ;;
namespace)
    ip link set lo up
    echo "nameserver 127.0.0.1" >"$KORRIMAT_PKG_TMP/resolv.conf"
    mount --bind "$KORRIMAT_PKG_TMP/resolv.conf" /etc/resolv.conf
    exec runuser -u "$KORRIMAT_PKG_USER" -- env -i PATH=/usr/bin:/bin \
        HOME="$KORRIMAT_PKG_TMP/home" KORRIMAT_PKG_STAGE=display KORRIMAT_PKG_TMP="$KORRIMAT_PKG_TMP" \
        KORRIMAT_PKG_SHOTS="${KORRIMAT_PKG_SHOTS:-}" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0"
    ;;
display) ;;
*)
    echo "test-package: unknown stage" >&2
    exit 1
    ;;
esac

# ---- the ordinary user, on the Xvfb display, inside the namespaces ---------------------------
set -euo pipefail
tmp=$KORRIMAT_PKG_TMP
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME/maps"
cd "$HOME/maps"
fail() { echo "test-package: FAIL: $*" >&2; [ -f "$HOME/kastrel.log" ] && tail -20 "$HOME/kastrel.log" >&2; exit 1; }
# The mouse and key helpers of the screenshot scripts.
. "$root/scripts/lib-shots.sh"
wait_window() { # NAME: up to 20 s
    for _ in $(seq 100); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}
# KORRIMAT_PKG_SHOTS=DIR (writable by the test's user) keeps a screenshot of every step.
shot() { [ -z "${KORRIMAT_PKG_SHOTS:-}" ] || import -window root "$KORRIMAT_PKG_SHOTS/$1.png"; }

[ "$(id -u)" -ne 0 ] || fail "the installed copy must run as an ordinary user"
# Started as the desktop starts it: through its desktop entry.
gio launch /usr/share/applications/kastrel.desktop >"$HOME/kastrel.log" 2>&1 ||
    fail "the desktop entry does not start Kastrel"
wait_window Kastrel || fail "the installed Kastrel shows no window"
app=$(pgrep -u "$(id -u)" -x kastrel | head -1)
[ -n "$app" ] || fail "no kastrel process"
trap 'kill $app 2>/dev/null || true' EXIT
sleep 1.5
shot started

# A new map: File New, Blank Map, Finish.
click 75 84
sleep 1.5
key alt+b
key Return
sleep 1
# Add Host: a name and the loopback address; on the Service page a new catalogue service.
click 75 115
sleep 1
type_text lo
key Tab
type_text 127.0.0.1
shot host
click 209 44
sleep 0.5
click 248 282
sleep 0.8
type_text pkgtest
key Tab ctrl+a
type_text 8765
shot new-service
key Return
sleep 0.5
key Return
sleep 1
# Monitor: the echo goes through the installed program's ICMP socket.
click 321 84
sleep 6
shot monitoring
# File > Save As.
click 86 58
click 129 146
sleep 1
type_text "$HOME/maps/pkg.ksm"
key Return
sleep 2
shot saved
[ -s "$HOME/maps/pkg.ksm" ] || fail "the map was not saved"
# File > Exit.
click 86 58
key Up Return
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "Kastrel did not end on File Exit"
trap - EXIT

user_dir=$XDG_DATA_HOME/Korrimat
grep -q '^8765,pkgtest' "$user_dir/services.ini" || fail "the new service is not in $user_dir/services.ini"
grep -q '^8765,pkgtest' /usr/share/korrimat/services.ini && fail "the installed catalogue was changed"
answered=$(sqlite3 "$HOME/maps/pkg.mdb" "SELECT count(*) FROM performdata WHERE rtt NOT LIKE '-1%'" 2>/dev/null || echo 0)
[ "${answered:-0}" -gt 0 ] || fail "no echo was answered (ICMP did not work for the ordinary user)"
echo "test-package: as $(id -un): new map, catalogue service in $user_dir, $answered echoes answered, saved"

# The interface viewer starts: without a time-out on its command line it asks for the host.
dovrik >"$HOME/dovrik.log" 2>&1 &
viewer=$!
wait_window SNMP || { kill $viewer 2>/dev/null; fail "the installed Dovrik shows no window"; }
shot dovrik
kill $viewer 2>/dev/null || true
echo "test-package: the interface viewer starts"
