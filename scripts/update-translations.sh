#!/usr/bin/env bash
# Brings translations/quirn_*.ts up to date with the texts of the sources:
# new texts come in unfinished, texts gone from the sources are dropped.
# The build never runs this (it must not rewrite sources); run it after
# changing visible texts, then translate what it reports as unfinished.
# With an output folder as argument the updated copies go there instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# Qt 5's own lupdate (qttools5-dev-tools), whatever qtchooser would pick.
if [ -z "${LUPDATE:-}" ]; then
    LUPDATE=/usr/lib/qt5/bin/lupdate
    [ -x "$LUPDATE" ] || LUPDATE=lupdate
fi

# The folders whose texts the user sees.
SOURCES=(app toolbox view editor document preferences style)

out=${1:-translations}
mkdir -p "$out"
for ts in translations/quirn_*.ts; do
    target="$out/$(basename "$ts")"
    [ "$target" -ef "$ts" ] || cp "$ts" "$target"
    "$LUPDATE" -silent -no-obsolete -locations relative -extensions cpp,h,ui \
        "${SOURCES[@]}" -ts "$target"
done
