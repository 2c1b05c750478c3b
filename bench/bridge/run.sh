#!/usr/bin/env bash
# GET /api/state with 64 clients and no keep-alive (wrk, 2 threads, "Connection: close") against
# the real program without a display, and against nginx with one worker serving the same body as
# a static file, in rounds taking turns. The program, nginx and wrk are all pinned to the same
# cores (taskset), so that no server gets cores that another does not; the output names them.
# Then the in-process run of bridge_bench on those cores: its own clients, and the bridge's
# threads, descriptors and memory before and after.
#   bench/bridge/run.sh [seconds per round (5)] [rounds (3)]
#   BENCH_CORES=2,3         the cores to pin everything to (default: the first two this shell may use)
#   BRIDGE_BEFORE=<nimbalo> another build of the program measured in the same rounds (a "before")
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
rounds=${2:-3}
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
servers+=(nginx)
nginx_token=""
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/api/state" && break
  sleep 0.05
done

echo "GET /api/state ($(wc -c <"$scratch/www/api/state") bytes): wrk -t2 -c64, Connection: close," \
  "$seconds s a round, $rounds rounds taking turns; program, nginx and wrk all on cores $BENCH_CORES"
: >"$scratch/rounds"
for round in $(seq "$rounds"); do
  for name in "${servers[@]}"; do
    port_var="${name}_port" token_var="${name}_token"
    auth=()
    [ -n "${!token_var}" ] && auth=(-H "Authorization: Bearer ${!token_var}")
    "${pin[@]}" wrk -t2 -c64 -d"${seconds}s" --latency -H "Connection: close" "${auth[@]}" \
      "http://127.0.0.1:${!port_var}/api/state" >"$scratch/wrk.out"
    rate=$(awk '/Requests\/sec/ {print $2}' "$scratch/wrk.out")
    p99=$(awk '$1 == "99%" {print $2}' "$scratch/wrk.out")
    errors=$(awk '/Non-2xx|Socket errors/' "$scratch/wrk.out" | tr -s ' ' | tr '\n' ' ')
    echo "$round $name $rate $p99 $errors" >>"$scratch/rounds"
    printf '  round %d  %-6s %9s req/s   p99 %8s   %s\n' "$round" "$name" "$rate" "$p99" "$errors"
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
rates, p99s = {}, {}
for line in open(sys.argv[1]):
    _, name, rate, p99, *_ = line.split()
    rates.setdefault(name, []).append(float(rate))
    p99s.setdefault(name, []).append(ms(p99))
med = {n: (statistics.median(rates[n]), statistics.median(p99s[n])) for n in rates}
for n, (r, p) in med.items():
    print(f"  median {n:<6} {r:9.0f} req/s   p99 {p:6.2f} ms")
for n in med:
    if n != "nginx":
        print(f"  {n} / nginx: {med[n][0] / med['nginx'][0]:.2f}x the rate, p99 {med[n][1] / med['nginx'][1]:.2f}x")
if "before" in med:
    print(f"  bridge / before: {med['bridge'][0] / med['before'][0]:.2f}x the rate, "
          f"p99 {med['bridge'][1] / med['before'][1]:.2f}x")
if med["bridge"][0] < med["nginx"][0] or med["bridge"][1] > med["nginx"][1]:
    print("  the bridge is slower than nginx")
    sys.exit(1)
PY

echo "bridge_bench (in-process clients) on cores $BENCH_CORES:"
"${pin[@]}" build/bench/bridge_bench 64 200 | sed 's/^/  /' || status=$?
exit $status
