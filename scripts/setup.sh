#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (only what is
# missing) and unpacks the style sheet pack into .deps/. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
    g++ cmake make pkg-config dpkg-dev
    qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
    libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
    libjpeg-dev libfreetype-dev libharfbuzz-dev zlib1g-dev libfontconfig-dev
    breeze-icon-theme
    libbenchmark-dev
    poppler-utils qpdf
    fonts-dejavu-core
    clang-14 libclang-rt-14-dev libfuzzer-14-dev
    python3 xvfb xdotool xclip imagemagick
    desktop-file-utils appstream lintian man-db
    weston qtwayland5
    nodejs libjs-pdf
    locales
    qttools5-dev qttranslations5-l10n
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# One test run uses a comma-decimal locale to catch number formatting faults.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    $SUDO locale-gen >/dev/null
fi

# The dark and light style sheets come from Debian's python3-qdarkstyle. Only its
# files are needed, so the package is unpacked instead of installed (installing
# it pulls in PyQt5 and WebKit).
DEPS=.deps
QDS_DIR="$DEPS/qdarkstyle/usr/lib/python3/dist-packages/qdarkstyle"
if [ ! -f "$QDS_DIR/dark/darkstyle.qss" ]; then
    mkdir -p "$DEPS/download"
    (cd "$DEPS/download" && rm -f python3-qdarkstyle_*.deb && apt-get download python3-qdarkstyle 2>/dev/null \
        || { $SUDO apt-get update -qq && apt-get download python3-qdarkstyle; })
    rm -rf "$DEPS/qdarkstyle"
    dpkg-deb -x "$DEPS"/download/python3-qdarkstyle_*.deb "$DEPS/qdarkstyle"
fi
