#!/usr/bin/env bash
# Makes an empty home for each test named: fresh_homes.sh FOLDER TEST... FOLDER is emptied first,
# then FOLDER/TEST gets home, config, data, state, cache and run (the runtime folder, 0700).
set -euo pipefail
homes=$1
shift
rm -rf "$homes"
for test in "$@"; do
  mkdir -p -m 0700 "$homes/$test"
  for sub in home config data state cache run; do
    mkdir -m 0700 "$homes/$test/$sub"
  done
done
