#!/usr/bin/env bash
# CPU cost of the pet page (headless Chromium, stub engine): blank page, pet asleep, pet while
# typing; then the first pet pixels of every skin beside a bare three.js page.
# BENCH_SECONDS sets the length of each CPU phase (default 60), BENCH_RUNS the loads per skin.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/petpage/cpu.mjs
node bench/petpage/first-draw.mjs
