#!/usr/bin/env bash
# The monitor's scan over a fixture home with 1 GB of conversation logs (made once, kept in
# build/bench-data/monitor-home).
set -euo pipefail
cd "$(dirname "$0")/../.."
home=build/bench-data/monitor-home
if [ ! -e "$home/.done" ]; then
  rm -rf "$home"
  build/bench/make_monitor_home "$home" --gb "${MONITOR_BENCH_GB:-1}"
  touch "$home/.done"
fi
build/bench/monitor_scan_bench "$home"
