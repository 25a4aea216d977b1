#!/usr/bin/env bash
# Installs what is missing, builds the tests twice (warnings as errors, then
# with AddressSanitizer and UndefinedBehaviorSanitizer) and runs them with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQUIRN_WERROR=ON -DQUIRN_TESTS=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")
# Numbers stored as text must not depend on the user's locale.
(cd build-test && LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ctest --output-on-failure -j"$jobs" -L locale)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUIRN_WERROR=ON -DQUIRN_TESTS=ON -DQUIRN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# The kills during saves are judged in full above; here fewer suffice to catch
# memory errors on the save paths.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QUIRN_SAVE_KILLS=40 ctest --output-on-failure -j"$jobs")

# Each engine fuzz target over a fixed, reproducible set of inputs (the long,
# random runs that look for new faults: ./scripts/fuzz.sh).
./scripts/fuzz.sh --check
