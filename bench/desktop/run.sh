#!/usr/bin/env bash
# CPU of the whole desktop app under Xvfb with Mesa beside a bare WebKitGTK window, then the first
# pet pixels of every built-in skin beside the bare window's (see README.md).
# BENCH_DISPLAY (default :99), BENCH_SECONDS (default 30), BENCH_RUNS (default 3), NIMBALO_BIN
# (default build/nimbalo).
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/desktop/cpu.mjs
node bench/desktop/first-draw.mjs
