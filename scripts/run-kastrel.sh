#!/usr/bin/env bash
# Installs what the program needs, builds it and starts Kastrel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --build-only
bash "$root/scripts/build.sh"
exec "$root/build/bin/Kastrel" "$@"
