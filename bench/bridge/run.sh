#!/usr/bin/env bash
# GET /api/state with 64 concurrent loopback clients and no keep-alive, against the bridge and,
# in the same run (rounds taking turns), against nginx with one worker serving the same body as a
# static file:
# requests/s, p50/p99 latency, and the bridge's threads, descriptors and memory before and after.
# Then wrk's view of both (64 connections, "Connection: close", 10 s each).
#   bench/bridge/run.sh [clients] [requests per client]
set -euo pipefail
cd "$(dirname "$0")/../.."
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

scratch=$(mktemp -d)
nginx_pid=""
bridge_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

chmod 755 "$scratch"
mkdir -p "$scratch/www/api" "$scratch/tmp"
build/bench/bridge_bench body >"$scratch/www/api/state"
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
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
"$NGINX" -p "$scratch" -c "$scratch/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/api/state" && break
  sleep 0.05
done

status=0
build/bench/bridge_bench "${1:-64}" "${2:-200}" "$nginx_port" || status=$?

coproc BRIDGE { exec build/bench/bridge_bench serve 30; }
bridge_pid=$BRIDGE_PID
read -r bridge_port token <&"${BRIDGE[0]}"
echo "wrk, 64 connections, Connection: close, 10 s:"
for target in "bridge http://127.0.0.1:$bridge_port/api/state" "nginx http://127.0.0.1:$nginx_port/api/state"; do
  set -- $target
  echo "  $1"
  wrk -t4 -c64 -d10s --latency -H "Connection: close" -H "Authorization: Bearer $token" "$2" |
    grep -E 'Requests/sec|99%|Non-2xx|Socket errors' | sed 's/^/    /'
done
exit $status
