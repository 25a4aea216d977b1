#!/usr/bin/env bash
# Installs what is missing, builds Quirn (Release) into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
exec ./build/quirn "$@"
