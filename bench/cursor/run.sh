#!/usr/bin/env bash
# The app's memory around the apply of a 178 MB cursor pack (see apply-memory.mjs).
# BENCH_DISPLAY (default :99), NIMBALO_BIN (default build/nimbalo), BENCH_SETTLE (default 15).
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/cursor/apply-memory.mjs
