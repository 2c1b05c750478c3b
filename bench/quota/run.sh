#!/usr/bin/env bash
# get_ai_quotas on a store of 200 items, with a home holding a day of generated conversation logs
# (the usage benchmark's generator and data): first call, median, p99 and max of the repeats, and
# peak memory. Settings: USAGE_BENCH_MB (300), USAGE_BENCH_FILES (2000), QUOTA_BENCH_ITEMS (200),
# QUOTA_BENCH_REPEAT (200).
# Then get_ai_quotas against hostile homes (four 2 GiB transcripts; four locked databases): the
# cold call's time and bytes read, and the warm calls after it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runner=$root/build/bench/quota_board
hostile=$root/build/bench/hostile_home
for program in "$runner" "$hostile"; do
  [ -x "$program" ] || { echo "missing $program: run make bench"; exit 1; }
done

usage=$root/bench/usage
day=2026-12-16
mb=${USAGE_BENCH_MB:-300}
files=${USAGE_BENCH_FILES:-2000}
data=$usage/data/home-$mb-$files
if [ ! -e "$data/.complete" ]; then
  echo "generating $mb MB of logs over $files files ..."
  rm -rf "$data"
  python3 "$usage/generate_logs.py" "$data" "$day" --megabytes "$mb" --files "$files"
  touch "$data/.complete"
fi
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
# The store goes to a private configuration folder; the generated logs stay untouched.
export XDG_CONFIG_HOME=$config TZ=UTC
since_ms=$(( $(date -u -d "$day" +%s) * 1000 ))
"$runner" "$data" "$since_ms" --items "${QUOTA_BENCH_ITEMS:-200}" --repeat "${QUOTA_BENCH_REPEAT:-200}"
"$hostile" --repeat 10
