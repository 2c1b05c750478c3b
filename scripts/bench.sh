#!/usr/bin/env bash
# Runs every benchmark that has a run script (bench/<name>/run.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
for runner in bench/*/run.sh; do
  [ -e "$runner" ] || { echo "no benchmarks yet"; exit 0; }
  echo "==== $runner"
  bash "$runner"
done
