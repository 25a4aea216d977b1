#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it as a packager
# would: lintian finds no error, Depends (from dpkg-shlibdeps) names Qt, and
# the program unpacked from it answers --version and --help.
# Usage: test_package.sh <build dir> <version>
set -u
build=$1 version=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/quirn-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb=$work/out/quirn_${version}_amd64.deb
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no quirn_${version}_amd64.deb"; exit 1; }

lintian "$deb" >"$work/lintian.log" 2>&1
if grep -q '^E:' "$work/lintian.log"; then
    cat "$work/lintian.log"
    fail "lintian reports errors"
fi

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
for lib in libqt5core5a libqt5gui5 libqt5widgets5 libc6; do
    [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
[[ "$(field Recommends)" == *qtwayland5* ]] || fail "Recommends lacks qtwayland5"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for f in usr/bin/quirn usr/share/quirn/manual.md usr/share/quirn/preferences.keys \
    usr/share/man/man1/quirn.1.gz usr/share/doc/quirn/copyright; do
    [ -f "$root/$f" ] || fail "not in the package: $f"
done
grep -q "GNU AFFERO GENERAL PUBLIC LICENSE" "$root/usr/share/doc/quirn/copyright" ||
    fail "the copyright file lacks the licence"

out=$("$root/usr/bin/quirn" --version) || fail "--version exits $?"
[ "$out" = "Quirn $version" ] || fail "--version printed '$out'"
out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/quirn" --help) || fail "--help exits $?"
[[ "$out" == Usage:*"[file]"* ]] || fail "--help printed '$out'"
man -l "$root/usr/share/man/man1/quirn.1.gz" >/dev/null 2>"$work/man.log" &&
    [ ! -s "$work/man.log" ] || fail "the man page does not format: $(cat "$work/man.log")"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
