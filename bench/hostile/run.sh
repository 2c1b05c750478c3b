#!/usr/bin/env bash
# Hostile input: a fixed-seed fuzz of the bridge and of `--mcp` under the sanitizer build, the
# peak memory of 10,000 set_ai_progress ids, slow clients against a polling one (trickled heads
# alone, then trickled heads with idle event streams and token-less slow bodies), the memory
# kept after a flood of unfinished heads, and 5 MB of blank lines on `--mcp` (release build).
#   bench/hostile/run.sh [bridge cases] [mcp cases] [slow-client seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build-asan/bench/hostile_fuzz ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBALO_SANITIZE=ON >/dev/null
  cmake --build build-asan --target hostile_fuzz nimbalo
fi
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  build-asan/bench/hostile_fuzz build-asan/nimbalo "${1:-2000}" "${2:-2000}"
build/bench/progress_memory 10000
build/bench/slow_clients "${3:-30}" 2000
build/bench/slow_clients "${3:-30}" 600 130 200
build/bench/head_flood 3000

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 - "$scratch/in" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("\n" * (5 << 20) + '{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
PY
TIMEFORMAT="  %U s user, %S s system, %R s wall"
echo "--mcp with 5 MiB of blank lines before a ping:"
time (HOME=$scratch build/nimbalo --mcp <"$scratch/in" >"$scratch/out")
grep -q '"id":1' "$scratch/out" && echo "  ping answered" || echo "  ping NOT answered"
