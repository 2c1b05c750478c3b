#!/usr/bin/env bash
# CPU cost of the pet page (headless Chromium, stub engine): blank page, pet asleep, pet while
# typing. BENCH_SECONDS sets the length of each phase (default 60).
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/petpage/cpu.mjs
