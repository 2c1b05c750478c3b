#!/usr/bin/env bash
# CPU of the whole desktop app under Xvfb with Mesa beside a bare WebKitGTK window (see README.md).
# BENCH_DISPLAY (default :99), BENCH_SECONDS (default 30), NIMBALO_BIN (default build/nimbalo).
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/desktop/cpu.mjs
