#!/usr/bin/env bash
# The usage scan against ccusage 20 (native) and ccusage 18 on the same generated day of logs:
# CPU seconds, wall seconds and peak memory of a cold scan; time of a warm re-scan with nothing
# changed and of a re-scan after one appended turn; the ratios and whether the totals agree.
# Settings: USAGE_BENCH_MB (300), USAGE_BENCH_FILES (2000).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runner=$root/build/bench/usage_scan
[ -x "$runner" ] || { echo "missing $runner: run make bench"; exit 1; }

if [ ! -x /usr/bin/time ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y time >/dev/null
fi
if [ ! -d "$here/node_modules/ccusage" ] || [ ! -d "$here/node_modules/ccusage18" ]; then
  (cd "$here" && npm install --no-audit --no-fund --silent)
fi

day=2026-12-16
since_ms=$(( $(date -u -d "$day" +%s) * 1000 ))
mb=${USAGE_BENCH_MB:-300}
files=${USAGE_BENCH_FILES:-2000}
data=$here/data/home-$mb-$files
if [ ! -e "$data/.complete" ]; then
  echo "generating $mb MB of logs over $files files ..."
  rm -rf "$data"
  python3 "$here/generate_logs.py" "$data" "$day" --megabytes "$mb" --files "$files"
  touch "$data/.complete"
fi
claude_only=$here/data/claude-only-$mb-$files
mkdir -p "$claude_only"
ln -sfn "$data/.claude" "$claude_only/.claude"
append_dir=$data/.claude/projects/-bench-append
rm -rf "$append_dir"
find "$data" -name '*.jsonl' -exec cat {} + >/dev/null  # the same page cache for everyone

out=$(mktemp -d)
trap 'rm -rf "$out" "$append_dir"' EXIT

# measure NAME COMMAND...: wall, user+sys CPU and peak resident memory of one run.
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$out/$name.time" "$@" >"$out/$name.out" 2>"$out/$name.err" || {
    echo "$name failed:"; cat "$out/$name.err"; exit 1; }
}

export TZ=UTC
measure ours_cold "$runner" "$data" "$since_ms"
measure ours_claude_cold "$runner" "$claude_only" "$since_ms"
measure ours_warm "$runner" "$data" "$since_ms" --repeat 50
ccusage_args=(daily --json --since "${day//-/}" --offline)
CLAUDE_CONFIG_DIR=$data/.claude measure cc20 node "$here/node_modules/ccusage/src/cli.js" claude "${ccusage_args[@]}"
CLAUDE_CONFIG_DIR=$data/.claude measure cc18 node "$here/node_modules/ccusage18/dist/index.js" "${ccusage_args[@]}"
mkdir -p "$append_dir"
: >"$append_dir/session.jsonl"
measure ours_append "$runner" "$data" "$since_ms" --repeat 20 --append-each "$append_dir/session.jsonl"

python3 - "$out" "$mb" "$files" <<'EOF'
import json, re, sys
out, mb, files = sys.argv[1], sys.argv[2], sys.argv[3]

def timing(name):
    wall, user, sys_, rss = open(f"{out}/{name}.time").read().split()[-4:]
    return {"wall": float(wall), "cpu": float(user) + float(sys_), "rss_mb": int(rss) / 1024}

def repeat_ms(name, what="wall"):
    m = re.search(what + r": mean ([\d.]+) ms, median ([\d.]+) ms, p90 ([\d.]+) ms, max ([\d.]+) ms",
                  open(f"{out}/{name}.err").read())
    return tuple(float(g) for g in m.groups())

t = {n: timing(n) for n in ["ours_cold", "ours_claude_cold", "ours_warm", "cc20", "cc18", "ours_append"]}
ours = json.loads(open(f"{out}/ours_cold.out").read())
claude = next((x for x in ours["tools"] if x["id"] == "claude"), None)
ours_claude_total = claude["total_tokens"] if claude else 0
cc_totals = {n: json.loads(open(f"{out}/{n}.out").read())["totals"]["totalTokens"] for n in ["cc20", "cc18"]}

print(f"usage scan, {mb} MB of logs in {files} files (Claude Code and Codex), one day")
print(f"{'run':44} {'wall s':>8} {'cpu s':>8} {'peak MB':>8}")
labels = {"ours_cold": "ours, cold scan (Claude Code + Codex)",
          "ours_claude_cold": "ours, cold scan (Claude Code only)",
          "cc20": "ccusage 20.0.24 claude daily (native)",
          "cc18": "ccusage 18.0.11 daily",
          "ours_warm": "ours, cold + 50 warm re-scans",
          "ours_append": "ours, cold + 20 re-scans after an append"}
for n, label in labels.items():
    print(f"{label:44} {t[n]['wall']:8.3f} {t[n]['cpu']:8.3f} {t[n]['rss_mb']:8.1f}")
warm = repeat_ms("ours_warm")
app = repeat_ms("ours_append")
for label, (mean, median, p90, worst) in [("warm re-scan, nothing changed", warm),
                                          ("  its CPU time", repeat_ms("ours_warm", "cpu")),
                                          ("re-scan after appending one turn", app),
                                          ("  its CPU time", repeat_ms("ours_append", "cpu"))]:
    print(f"{label}: mean {mean:.3f} ms, median {median:.3f} ms, p90 {p90:.3f} ms, max {worst:.3f} ms")
base = t["ours_claude_cold"]
for n in ["cc20", "cc18"]:
    print(f"{labels[n]}: CPU x{t[n]['cpu'] / max(base['cpu'], 1e-9):.1f}, "
          f"wall x{t[n]['wall'] / max(base['wall'], 1e-9):.1f} of ours (Claude Code only); "
          f"full scan CPU x{t[n]['cpu'] / max(t['ours_cold']['cpu'], 1e-9):.1f}")
print(f"Claude Code tokens: ours {ours_claude_total}, ccusage 20 {cc_totals['cc20']}, ccusage 18 {cc_totals['cc18']}")

checks = [
    ("cold CPU at most 1/5 of ccusage 20", base["cpu"] * 5 <= t["cc20"]["cpu"]),
    ("cold wall no more than ccusage 20", base["wall"] <= t["cc20"]["wall"]),
    ("warm re-scan under 10 ms (median and p90)", warm[1] < 10 and warm[2] < 10),
    ("peak memory under 64 MB", max(t[n]["rss_mb"] for n in ["ours_cold", "ours_warm", "ours_append"]) < 64),
    ("totals equal to ccusage", ours_claude_total == cc_totals["cc20"] == cc_totals["cc18"]),
]
failed = 0
for name, ok in checks:
    print(f"{'PASS' if ok else 'FAIL'}  {name}")
    failed += not ok
sys.exit(1 if failed else 0)
EOF
