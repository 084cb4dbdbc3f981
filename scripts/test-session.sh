#!/usr/bin/env bash
# Runs inside the private namespaces made by run-tests.sh: starts the peers, runs the fuzz
# check and ctest, stops the peers.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
peers=$root/tests/peers
tmp=$(mktemp -d /tmp/korrimat-test.XXXXXX)
pids=()

cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null
    done
    umount /etc/resolv.conf /etc/hosts 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

wait_for() { # what, command...
    local what=$1; shift
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "test driver: $what did not come up" >&2
    return 1
}

ip link set lo up

# Name lookups: only the tests' own name server and hosts file.
echo "nameserver 127.0.0.1" > "$tmp/resolv.conf"
cp "$peers/hosts" "$tmp/hosts"
mount --bind "$tmp/resolv.conf" /etc/resolv.conf
mount --bind "$tmp/hosts" /etc/hosts

mkdir -p "$tmp/config" "$tmp/snmp-persist"
export XDG_CONFIG_HOME=$tmp/config
export KORRIMAT_TEST_TMP=$tmp

dnsmasq --conf-file="$peers/dnsmasq.conf" --pid-file="$tmp/dnsmasq.pid" >"$tmp/dnsmasq.log" 2>&1 &
pids+=($!)
wait_for dnsmasq dig @127.0.0.1 -x 127.0.0.1 +time=1 +tries=1 +short && \
    export KORRIMAT_TEST_DNS=127.0.0.1

# Version 3 users of the agent, made at its start from a second configuration file (granted
# in tests/peers/snmpd.conf; -C keeps the agent from reading its persistent folder's file);
# their pass phrases are the tests' own.
SNMP_PERSISTENT_DIR=$tmp/snmp-persist MIBS= /usr/sbin/snmpd -f -C -c "$peers/snmpd.conf,$peers/snmpd-users.conf" \
    -I -smux -Lf "$tmp/snmpd.log" udp:127.0.0.1:161 &
pids+=($!)
wait_for snmpd snmpget -v1 -c public -t 1 -r 0 127.0.0.1 1.3.6.1.2.1.1.5.0 && \
    export KORRIMAT_TEST_SNMPD=127.0.0.1

if [ "$(id -u)" -eq 0 ] && ip netns add "kt-probe-$$" 2>/dev/null; then
    ip netns del "kt-probe-$$"
    export KORRIMAT_TEST_NETNS=1
fi

status=0
# Developers may narrow a run: KORRIMAT_SKIP_FUZZ=1, KORRIMAT_CTEST_ARGS="-R tst_pollcycle".
if [ -x "$root/scripts/run-fuzz.sh" ] && [ -z "${KORRIMAT_SKIP_FUZZ:-}" ]; then
    bash "$root/scripts/run-fuzz.sh" || status=1
fi

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs" \
    --timeout 600 ${KORRIMAT_CTEST_ARGS:-} || status=1

# The threaded tests under the race detector, when run-tests.sh built them.
if [ -n "${KORRIMAT_TSAN_BUILD_DIR:-}" ]; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/tests/tsan.supp" \
        QT_QPA_PLATFORM=offscreen ctest --test-dir "$KORRIMAT_TSAN_BUILD_DIR" \
        --output-on-failure -j "$jobs" --timeout 900 -L threads || status=1
fi
exit $status
