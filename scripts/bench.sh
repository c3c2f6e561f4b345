#!/usr/bin/env bash
# Builds the benchmarks in a Release folder of their own and runs them; extra arguments go to the
# benchmark programs (e.g. --benchmark_filter=Scan). The figures are the engine's against the bare
# system calls measured in the same run: per record for tables, MB/s of text for memo streams,
# time per key or per operation (with system calls counted) for indexes, seconds to open and save a
# note of a megabyte of text without a space (offscreen), and the search's time per keystroke over
# 1,000 notes. Last, the program's start-up with 200 showing notes under Xvfb: time until every
# note window is mapped, and memory.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON -DQX_TESTS=OFF >/dev/null
ninja -C "$dir" -j"$(( $(nproc) < 2 ? $(nproc) : 2 ))" tackvelle qxdbf qx_table_bench qx_memo_bench qx_pack_bench qx_expr_bench qx_index_bench qx_dataset_bench qx_longtext_bench qx_search_bench qx_startup_bench
"$dir/bench/qx_table_bench" "$@"
"$dir/bench/qx_memo_bench" "$@"
"$dir/bench/qx_pack_bench" "$@"
"$dir/bench/qx_expr_bench" "$@"
"$dir/bench/qx_index_bench" "$@"
"$dir/bench/qx_dataset_bench" "$@"
"$dir/bench/qx_longtext_bench" "$@"
"$dir/bench/qx_search_bench" "$@"
# The idle program's wake-ups per second with 200 showing notes (it looks at its tables once a
# second for what other copies of it and other programs wrote).
python3 bench/idle_wakeups.py "$dir/app/tackvelle" "$dir/tools/qxdbf/qxdbf"
# Its own options (--runs, --notes), not the Google Benchmark ones above.
if command -v Xvfb >/dev/null; then
  "$dir/bench/qx_startup_bench"
else
  echo "qx_startup_bench: skipped, Xvfb is not installed (scripts/bootstrap.sh installs it)"
fi
