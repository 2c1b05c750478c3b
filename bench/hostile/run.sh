#!/usr/bin/env bash
# Hostile input: a fixed-seed fuzz of the bridge and of `--mcp` under the sanitizer build, and the
# peak memory of 10,000 set_ai_progress ids (release build).
#   bench/hostile/run.sh [bridge cases] [mcp cases]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build-asan/bench/hostile_fuzz ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBALO_SANITIZE=ON >/dev/null
  cmake --build build-asan --target hostile_fuzz nimbalo
fi
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  build-asan/bench/hostile_fuzz build-asan/nimbalo "${1:-2000}" "${2:-2000}"
build/bench/progress_memory 10000
