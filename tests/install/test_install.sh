#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it as a desktop sees it:
# the installed program finds its shipped files, the desktop entry and the
# metainfo validate, the icon sits in the theme at its sizes, and the desktop
# entry's command hands a file to the program ("Open with").
# Usage: test_install.sh <cmake> <build dir> <app id> <version>
set -u
cmake=$1 build=$2 id=$3 version=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/quirn-install-XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Never the user's home or settings.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
for f in "$prefix/bin/quirn" "$prefix/share/quirn/preferences.keys" "$prefix/share/quirn/icon.png" \
    "$desktop" "$metainfo"; do
    [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ -x "$prefix/bin/quirn" ] || fail "bin/quirn is not executable"

for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    if [ ! -f "$icon" ]; then
        fail "no ${size}x${size} icon"
    elif [ "$(identify -format '%wx%h' "$icon")" != "${size}x${size}" ]; then
        fail "icon ${size}x${size} is $(identify -format '%wx%h' "$icon")"
    fi
done

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $id.metainfo.xml"

field() { sed -n "s/^$1=//p" "$desktop"; }
[[ ";$(field MimeType)" == *";application/pdf;"* ]] || fail "MimeType lacks application/pdf"
[ "$(field Icon)" = "$id" ] || fail "Icon is '$(field Icon)', not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"

out=$("$prefix/bin/quirn" --version) || fail "--version exits $?"
[ "$out" = "Quirn $version" ] || fail "--version printed '$out'"
out=$("$prefix/bin/quirn" --help) || fail "--help exits $?"
[[ "$out" == Usage:*"[file]"* ]] || fail "--help printed '$out'"

# The desktop's "Open with": the entry's command with the file in place of %f,
# found on PATH as the desktop finds it.
exec_line=$(field Exec)
[[ "$exec_line" == "quirn %f" ]] || fail "Exec is '$exec_line'"
# Always called in a subshell of its own (command substitution or &), which
# the program replaces, so that $! is the program itself and can be stopped.
open_with() {
    local cmd=${exec_line/\%f/\"$1\"}
    cd "$work" && PATH="$prefix/bin:$PATH" eval "exec $cmd"
}

# A file in a folder that does not exist: the installed program read its key
# list (else it would stop on that) and names the file in one line.
missing=$work/no-such-folder/notes.pdf
out=$(open_with "$missing" 2>/dev/null)
rc=$?
[ "$rc" -ne 0 ] || fail "a file that cannot be created exits 0"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "Unable to open $missing" ] ||
    fail "a file that cannot be created printed: $out"

# A real document: it is created, then opened again and shown.
doc="$work/docs/my notes.pdf"
mkdir -p "$work/docs"
for round in create open; do
    open_with "$doc" >"$work/$round.out" 2>/dev/null &
    pid=$!
    for _ in $(seq 1 200); do
        grep -q -- "--- Loaded PDF within" "$work/$round.out" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q -- "--- Loaded PDF within" "$work/$round.out" ||
        fail "$round via the desktop entry showed no document: $(cat "$work/$round.out")"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    [ -f "$doc" ] || fail "$round via the desktop entry left no $doc"
done
grep -q "Unable to open file" "$work/open.out" && fail "installed program misses its files"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install checks passed"
