#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/); KORRIMAT_BUILD_TARGETS
# narrows the build to those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORRIMAT_BUILD_DIR:-$root/build}
jobs=$(nproc)
[ "$jobs" -gt 12 ] && jobs=12
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "$@"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" ${KORRIMAT_BUILD_TARGETS:+--target $KORRIMAT_BUILD_TARGETS}
