#!/usr/bin/env bash
# Sets up this machine, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh build
# Until the desktop program exists, the table tool is what there is to start.
exec build/tools/qxdbf/qxdbf --help
