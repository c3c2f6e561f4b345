#!/usr/bin/env bash
# Builds the benchmarks in a Release folder of their own and runs them; extra arguments go to the
# benchmark programs (e.g. --benchmark_filter=Scan). The figures are the engine's against the bare
# system calls measured in the same run: per record for tables, MB/s of text for memo streams,
# time per key or per operation (with system calls counted) for indexes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON -DQX_TESTS=OFF >/dev/null
ninja -C "$dir" -j"$(( $(nproc) < 2 ? $(nproc) : 2 ))" qx_table_bench qx_memo_bench qx_pack_bench qx_expr_bench qx_index_bench qx_dataset_bench
"$dir/bench/qx_table_bench" "$@"
"$dir/bench/qx_memo_bench" "$@"
"$dir/bench/qx_pack_bench" "$@"
"$dir/bench/qx_expr_bench" "$@"
"$dir/bench/qx_index_bench" "$@"
"$dir/bench/qx_dataset_bench" "$@"
