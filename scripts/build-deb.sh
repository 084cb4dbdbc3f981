#!/usr/bin/env bash
# Builds the Debian package of the programs from this checkout (its tracked and new files)
# and prints the path of kastrel_VERSION_amd64.deb. The version is the project's, from the
# top-level CMakeLists.txt. Usage: bash scripts/build-deb.sh [output-dir]  (default build-deb/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash "$root/scripts/install-deps.sh" --build-only >&2

version=$(sed -n 's/^project(Korrimat VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "build-deb: no version in CMakeLists.txt" >&2; exit 1; }
stage=$out/kastrel-$version
rm -rf "$stage" "$out"/kastrel_*
mkdir -p "$stage"

# The sources only: no build folders, no earlier packages.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -xf - -C "$stage"
else
    tar -C "$root" --exclude='./build*' -cf - . | tar -xf - -C "$stage"
fi
cp -r "$stage/packaging/debian" "$stage/debian"
cat >"$stage/debian/changelog" <<CHANGES
kastrel ($version) unstable; urgency=medium

  * Release $version.

 -- Korrimat Developers <developers@korrimat.invalid>  $(date -R)
CHANGES

jobs=$(nproc)
[ "$jobs" -gt 12 ] && jobs=12
(cd "$stage" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 || {
    tail -40 "$out/build.log" >&2
    echo "build-deb: the package build failed; the whole log is $out/build.log" >&2
    exit 1
}
deb=$out/kastrel_${version}_amd64.deb
[ -f "$deb" ] || { echo "build-deb: $deb was not made" >&2; exit 1; }
echo "$deb"
