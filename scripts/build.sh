#!/usr/bin/env bash
# Configures (once) and builds one build folder. Usage: scripts/build.sh [FOLDER [CMAKE OPTIONS...]]
# QX_TARGETS, when set, names the targets to build (blank-separated); otherwise all are built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S . -B "$dir" "$@" >/dev/null
fi
# shellcheck disable=SC2086  # the list is split into targets on purpose
ninja -C "$dir" -j"$(nproc)" ${QX_TARGETS:-}
