#!/usr/bin/env bash
# Build time of user-made pets: 1000 random (partly hostile) blueprints, each built by the custom
# engine in headless Chromium (SwiftShader WebGL) and by the part catalogue alone in Node.
# BENCH_COUNT sets the number of blueprints (default 1000), BENCH_PERF the tier (default low).
set -euo pipefail
cd "$(dirname "$0")/../.."
nice node bench/custompet/build.mjs
