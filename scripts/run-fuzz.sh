#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined behaviour sanitizers) and
# runs each from its seed corpus: the SNMP reply decoder from real agent replies, the map reader
# from maps the program wrote, the MIB reader from texts in its grammar. The run time
# (KORRIMAT_FUZZ_SECONDS, about a minute in all) is split between the targets. Exits non-zero on any crash, leak or sanitizer report; the logs
# stay in the build folder and only their tails are shown on failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Beside the main build folder, so that builds of different trees do not share it.
build=${KORRIMAT_FUZZ_BUILD_DIR:-${KORRIMAT_BUILD_DIR:-$root/build}-fuzz}
seconds=${KORRIMAT_FUZZ_SECONDS:-60}
mkdir -p "$build/artifacts"

# Target, seed corpus, largest input.
targets=(
    "fuzz_parsemessage $root/tests/fuzz/corpus 4096"
    "fuzz_snmpmessage $root/tests/fuzz/corpus-v3 4096"
    "fuzz_readmap $root/tests/fuzz/corpus-map 8192"
    "fuzz_mibreader $root/tests/fuzz/corpus-mib 16384"
)
each=$((seconds / ${#targets[@]}))
[ "$each" -lt 1 ] && each=1

if ! cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
   ! cmake --build "$build" >>"$build/configure.log" 2>&1; then
    echo "fuzz: building the fuzz targets failed:" >&2
    tail -n 20 "$build/configure.log" >&2
    exit 1
fi

failed=0
for entry in "${targets[@]}"; do
    read -r target corpus maxlen <<<"$entry"
    log=$build/$target.log
    # New inputs the fuzzer finds go to a scratch folder, so the seed corpus stays as committed.
    work=$(mktemp -d "${TMPDIR:-/tmp}/korrimat-fuzz.XXXXXX")
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/$target" -max_total_time="$each" -error_exitcode=77 \
        -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$work" "$corpus" >"$log" 2>&1
    status=$?
    rm -rf "$work"

    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    if [ $status -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
        echo "fuzz: $target FAILED (exit $status); log $log, artifacts $build/artifacts/" >&2
        tail -n 30 "$log" >&2
        failed=1
        continue
    fi
    echo "fuzz: $target ran ${runs:-?} inputs in ${each}s without a finding"
done
exit $failed
