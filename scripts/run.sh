#!/usr/bin/env bash
# Sets up this machine, builds, and starts the program. Its notes live in the data folder:
# $TACKVELLE_HOME when set, else ~/.local/share/Tackvelle.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh run
# Only the program and its data files: the tests are built by scripts/test.sh.
QX_TARGETS="tackvelle qx_data" scripts/build.sh build -DQX_TESTS=OFF
exec build/app/tackvelle "$@"
