#!/usr/bin/env bash
# GET /api/state with 64 concurrent loopback clients: requests/s, p99 latency, and threads and
# descriptors before and after.
set -euo pipefail
cd "$(dirname "$0")/../.."
./build/bench/bridge_bench 64 200
