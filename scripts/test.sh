#!/usr/bin/env bash
# Sets up this machine, builds with warnings as errors, and runs every test: the whole suite,
# then the Qt-free layers again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz targets over their seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh test

scripts/build.sh build-ci -DQX_WERROR=ON
scripts/build.sh build-asan -DQX_WERROR=ON -DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Only the fuzz targets: the program and its tools are not run from this folder.
fuzzers=$(for f in fuzz/*_fuzz.cpp; do basename "$f" .cpp; done)
CC=clang CXX=clang++ QX_TARGETS="$fuzzers" scripts/build.sh build-fuzz -DQX_FUZZ=ON -DQX_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for target in build-fuzz/fuzz/*_fuzz; do
  corpus=fuzz/corpus/$(basename "$target" _fuzz)
  echo "fuzz corpus: $(basename "$target")"
  "$target" -runs=0 "$corpus" 2>&1 | tail -n 1
done

(cd build-asan && ctest --output-on-failure -j2 -LE interop)
cd build-ci && ctest --output-on-failure -j2
