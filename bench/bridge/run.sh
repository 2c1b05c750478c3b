#!/usr/bin/env bash
# GET /api/state with 64 clients and no keep-alive (wrk, 2 threads, "Connection: close") against
# the real program without a display, and against nginx with one worker serving the same body as
# a static file, in rounds taking turns. The program, nginx and wrk are all pinned to the same
# cores (taskset), so that no server gets cores that another does not; the output names them.
# Then the in-process run of bridge_bench on those cores: its own clients, and the bridge's
# threads, descriptors and memory before and after.
#   bench/bridge/run.sh [seconds per round (3)] [rounds (7)]
#   BENCH_CORES=2,3         the cores to pin everything to (default: the first two this shell may use)
#   BRIDGE_BEFORE=<nimbalo> another build of the program measured in the same rounds (a "before")
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-3}
rounds=${2:-7}
need=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
command -v wrk >/dev/null || need+=(wrk)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

if [ -z "${BENCH_CORES:-}" ]; then
  BENCH_CORES=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
fi
pin=(taskset -c "$BENCH_CORES")

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_app <name> <program>: the program without a display, with its own home folder; sets
# <name>_port and <name>_token.
start_app() {
  local name=$1 program=$2 home="$scratch/home-$1" port
  port=$(free_port)
  mkdir -p "$home"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" NIMBALO_PORT="$port" "${pin[@]}" "$program" \
    >"$scratch/$name.log" 2>&1 &
  pids+=($!)
  printf -v "${name}_pid" %s "$!"
  for _ in $(seq 600); do
    [ -s "$home/.config/nimbalo/bridge/mcp-$port.json" ] && break
    sleep 0.05
  done
  printf -v "${name}_port" %s "$port"
  printf -v "${name}_token" %s \
    "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' \
      "$home/.config/nimbalo/bridge/mcp-$port.json")"
}

servers=(bridge)
start_app bridge build/nimbalo
if [ -n "${BRIDGE_BEFORE:-}" ]; then
  servers+=(before)
  start_app before "$BRIDGE_BEFORE"
fi

mkdir -p "$scratch/www/api" "$scratch/tmp"
curl -sf -H "Authorization: Bearer $bridge_token" "http://127.0.0.1:$bridge_port/api/state" \
  >"$scratch/www/api/state"
nginx_port=$(free_port)
cat >"$scratch/nginx.conf" <<CONF
worker_processes 1;
master_process off;
daemon off;
pid $scratch/nginx.pid;
error_log $scratch/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $scratch/tmp;
  proxy_temp_path $scratch/tmp;
  fastcgi_temp_path $scratch/tmp;
  uwsgi_temp_path $scratch/tmp;
  scgi_temp_path $scratch/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $scratch/www;
    location = /api/state { default_type "application/json; charset=utf-8"; }
  }
}
CONF
"${pin[@]}" "$NGINX" -p "$scratch" -c "$scratch/nginx.conf" &
pids+=($!)
nginx_pid=$!
servers+=(nginx)
nginx_token=""
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/api/state" && break
  sleep 0.05
done

echo "GET /api/state ($(wc -c <"$scratch/www/api/state") bytes): wrk -t2 -c64, Connection: close," \
  "$seconds s a round, $rounds rounds taking turns; program, nginx and wrk all on cores $BENCH_CORES"
: >"$scratch/rounds"
# The CPU time a process has used, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
for round in $(seq "$rounds"); do
  # Each round starts with another server, so that none always runs first.
  order=("${servers[@]:$(( (round - 1) % ${#servers[@]} ))}" "${servers[@]:0:$(( (round - 1) % ${#servers[@]} ))}")
  for name in "${order[@]}"; do
    port_var="${name}_port" token_var="${name}_token" pid_var="${name}_pid"
    auth=()
    [ -n "${!token_var}" ] && auth=(-H "Authorization: Bearer ${!token_var}")
    before_ticks=$(cpu_ticks "${!pid_var}")
    "${pin[@]}" wrk -t2 -c64 -d"${seconds}s" --latency -H "Connection: close" "${auth[@]}" \
      "http://127.0.0.1:${!port_var}/api/state" >"$scratch/wrk.out"
    ticks=$(( $(cpu_ticks "${!pid_var}") - before_ticks ))
    requests=$(awk '/requests in/ {print $1}' "$scratch/wrk.out")
    rate=$(awk '/Requests\/sec/ {print $2}' "$scratch/wrk.out")
    p99=$(awk '$1 == "99%" {print $2}' "$scratch/wrk.out")
    cpu_us=$(python3 -c "import os,sys; print(f'{int(sys.argv[1]) / os.sysconf(\"SC_CLK_TCK\") * 1e6 / max(1, int(sys.argv[2])):.1f}')" "$ticks" "$requests")
    errors=$(awk '/Non-2xx|Socket errors/' "$scratch/wrk.out" | tr -s ' ' | tr '\n' ' ')
    echo "$round $name $rate $p99 $cpu_us $errors" >>"$scratch/rounds"
    printf '  round %d  %-6s %9s req/s   p99 %8s   server CPU %5s us/request   %s\n' \
      "$round" "$name" "$rate" "$p99" "$cpu_us" "$errors"
  done
done
status=0
python3 - "$scratch/rounds" <<'PY' || status=1
import statistics, sys
def ms(text):
    for unit, scale in (("us", 1e-3), ("ms", 1.0), ("s", 1e3)):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * scale
    return float(text)
runs = {}
for line in open(sys.argv[1]):
    rnd, name, rate, p99, cpu, *_ = line.split()
    runs.setdefault(name, {})[int(rnd)] = (float(rate), ms(p99), float(cpu))
med = {n: [statistics.median(v[k] for v in r.values()) for k in range(3)] for n, r in runs.items()}
for n, (rate, p99, cpu) in med.items():
    print(f"  median {n:<6} {rate:9.0f} req/s   p99 {p99:6.2f} ms   server CPU {cpu:5.1f} us/request")
# Ratios within each round (the machine's other load weighs on both alike), then their median.
def ratio(a, b, k):
    return statistics.median(runs[a][r][k] / runs[b][r][k] for r in runs[a] if r in runs[b])
pairs = [(n, "nginx") for n in runs if n != "nginx"] + ([("bridge", "before")] if "before" in runs else [])
for a, b in pairs:
    print(f"  {a} / {b}, median of the rounds' ratios: {ratio(a, b, 0):.2f}x the rate, "
          f"p99 {ratio(a, b, 1):.2f}x, CPU per request {ratio(a, b, 2):.2f}x")
if ratio("bridge", "nginx", 0) < 1 or ratio("bridge", "nginx", 1) > 1:
    print("  the bridge is slower than nginx")
    sys.exit(1)
PY

echo "bridge_bench (in-process clients) on cores $BENCH_CORES:"
"${pin[@]}" build/bench/bridge_bench 64 200 | sed 's/^/  /' || status=$?
exit $status
