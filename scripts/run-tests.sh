#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test with its peers.
# The tests run in a network namespace of their own that has nothing but loopback and the
# test hosts they create, and in a mount namespace whose /etc/resolv.conf and /etc/hosts
# are the tests' own: no test can reach a real host or a real name server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# CI: every warning (shadowed names among them) is an error.
bash "$root/scripts/build.sh" -DKORRIMAT_WARNINGS_AS_ERRORS="$([ -n "${CI:-}" ] && echo ON || echo OFF)"
# CI (or KORRIMAT_TSAN=1): the threaded tests are built once more for the race detector and run
# after the others (label "threads"). Only those tests and the libraries they link are built;
# parent muting end to end links the application's libraries, about as many objects again as
# the other five together.
if [ -n "${CI:-}${KORRIMAT_TSAN:-}" ]; then
    export KORRIMAT_TSAN_BUILD_DIR=${KORRIMAT_TSAN_BUILD_DIR:-$root/build-tsan}
    KORRIMAT_BUILD_DIR=$KORRIMAT_TSAN_BUILD_DIR \
        KORRIMAT_BUILD_TARGETS="tst_reportchannel tst_pollthread tst_pollall tst_tracethread tst_discoveryscanner tst_parentmonitoring" \
        bash "$root/scripts/build.sh" -DKORRIMAT_SANITIZE=thread -DKORRIMAT_BUILD_BENCH=OFF
fi
status=0
if [ "$(id -u)" -eq 0 ]; then
    unshare --mount --net --propagation private bash "$root/scripts/test-session.sh" || status=1
else
    # Without root: a user namespace makes us root over a private network and mounts.
    unshare --user --map-root-user --mount --net --propagation private \
        bash "$root/scripts/test-session.sh" || status=1
fi

# The Debian package, installed and used by an ordinary user, then removed: in CI (root), or
# where a developer asks for it with KORRIMAT_TEST_PACKAGE=1. It installs a system package, so
# one machine runs one at a time.
if [ -n "${CI:-}" ] || [ -n "${KORRIMAT_TEST_PACKAGE:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        flock /var/lock/korrimat-package-test bash "$root/scripts/test-package.sh" || status=1
    else
        echo "test driver: the package test needs root" >&2
        status=1
    fi
fi
exit $status
