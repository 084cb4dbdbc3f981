#!/usr/bin/env bash
# Builds the SNMP reply decoder's fuzz target with clang (libFuzzer, address and undefined
# behaviour sanitizers) and runs it from the seed corpus of real agent replies for about a
# minute. Exits non-zero on any crash, leak or sanitizer report; the log stays in the build
# folder and only its tail is shown on failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Beside the main build folder, so that builds of different trees do not share it.
build=${KORRIMAT_FUZZ_BUILD_DIR:-${KORRIMAT_BUILD_DIR:-$root/build}-fuzz}
seconds=${KORRIMAT_FUZZ_SECONDS:-60}
log=$build/fuzz_parsemessage.log
mkdir -p "$build/artifacts"

if ! cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
   ! cmake --build "$build" >>"$build/configure.log" 2>&1; then
    echo "fuzz: building the fuzz target failed:" >&2
    tail -n 20 "$build/configure.log" >&2
    exit 1
fi

# New inputs the fuzzer finds go to a scratch folder, so the seed corpus stays as committed.
work=$(mktemp -d "${TMPDIR:-/tmp}/korrimat-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz_parsemessage" -max_total_time="$seconds" -error_exitcode=77 \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$work" "$root/tests/fuzz/corpus" >"$log" 2>&1
status=$?

runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
if [ $status -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    echo "fuzz: fuzz_parsemessage FAILED (exit $status); log $log, artifacts $build/artifacts/" >&2
    tail -n 30 "$log" >&2
    exit 1
fi
echo "fuzz: fuzz_parsemessage ran ${runs:-?} inputs in ${seconds}s without a finding"

# ---- The MIB reader's fuzz target, from its own seed corpus (texts in the reader's grammar).
mib_seconds=${KORRIMAT_FUZZ_MIB_SECONDS:-$seconds}
mib_log=$build/fuzz_mibreader.log
mib_work=$(mktemp -d "${TMPDIR:-/tmp}/korrimat-fuzz-mib.XXXXXX")
trap 'rm -rf "$work" "$mib_work"' EXIT
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz_mibreader" -max_total_time="$mib_seconds" -error_exitcode=77 \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/mib-" "$mib_work" "$root/tests/fuzz/corpus-mib" \
    >"$mib_log" 2>&1
mib_status=$?
mib_runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$mib_log" | grep -o '[0-9]*$')
if [ $mib_status -ne 0 ] ||
   grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$mib_log"; then
    echo "fuzz: fuzz_mibreader FAILED (exit $mib_status); log $mib_log, artifacts $build/artifacts/" >&2
    tail -n 30 "$mib_log" >&2
    exit 1
fi
echo "fuzz: fuzz_mibreader ran ${mib_runs:-?} inputs in ${mib_seconds}s without a finding"
