#!/usr/bin/env bash
# Takes the screenshots of the alert options into docs/alerts-*.png: a map of three loopback
# devices monitored with five echoes per check, a 40% loss limit and Down confirmed by three
# checks (tests/map/alerts_shot.cpp). nft drops 2 of every 5 echoes to router-2 (degraded,
# orange) and the echoes of the first check of server-3 (a one-check outage: no Down, no
# mail). The SMTP test server (tests/monitor/smtp_sink.py) takes the mails on 127.0.0.1:25;
# the script prints what it holds and fails unless that is one "degraded" mail and no other.
#
# It runs inside private network and mount namespaces under Xvfb; nothing leaves the machine.
# Needs root (namespaces), xvfb-run, nft and python3-aiosmtpd (scripts/install-deps.sh).
# Usage: sudo bash scripts/alerts-shots.sh [output-dir]     (default: docs/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
out=${1:-$root/docs}
out=$(mkdir -p "$out" && cd "$out" && pwd)
. "$root/scripts/lib-shots.sh"

case "${KORRIMAT_SHOT_STAGE:-}" in
'')
    shots_check alerts-shots "$build/tests/alerts_shot" alerts_shot xvfb-run nft
    shots_enter_namespace KORRIMAT_SHOT_STAGE
    ;;
namespace)
    ip link set lo up
    tmp=$(mktemp -d /tmp/alerts-shots.XXXXXX)
    sink_pid=
    trap '[ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
    shots_loopback_resolver "$tmp"
    # Five echoes of 83 bytes each make one check: the first check of server-3 is lost.
    nft -f - <<'RULES'
table ip alerts_shot {
    chain in {
        type filter hook input priority 0; policy accept;
        ip daddr 127.0.0.2 icmp type echo-request numgen inc mod 5 < 2 drop
        ip daddr 127.0.0.3 icmp type echo-request quota until 415 bytes drop
    }
}
RULES
    mkdir -p "$tmp/mail" "$tmp/config"
    (exec /usr/bin/python3 "$root/tests/monitor/smtp_sink.py" 25 "$tmp/sink.port" "$tmp/mail") &
    sink_pid=$!
    for _ in $(seq 50); do [ -s "$tmp/sink.port" ] && break; sleep 0.1; done
    shots_private_home "$tmp"
    shots_xvfb "$build/tests/alerts_shot" "$out/alerts-degraded.png" \
        "$out/alerts-options.png" "$out/alerts-sheet.png"
    sleep 2
    echo "alerts-shots: mails received:"
    grep -ho '"content": "[^"]*' "$tmp"/mail/*.json 2>/dev/null | sed 's/.*\\r\\n\\r\\n//' || true
    degraded=$(grep -l "degraded" "$tmp"/mail/*.json 2>/dev/null | wc -l)
    total=$(ls "$tmp"/mail/*.json 2>/dev/null | wc -l)
    echo "alerts-shots: $degraded degraded mail(s) of $total"
    [ "$degraded" -eq 1 ] && [ "$total" -eq 1 ]
    ;;
*)
    echo "alerts-shots: unknown stage" >&2
    exit 1
    ;;
esac
