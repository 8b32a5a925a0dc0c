#!/bin/bash
# Starts nginx on a free loopback port, serves a fresh 256 MiB random file,
# runs net_bench against it and stops nginx again.
#   bench/run_net_bench.sh [BUILD_DIR] [extra net_bench arguments...]
# BUILD_DIR defaults to build-bench; it must hold bench/net_bench (a native
# build without sanitizers).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
shift || true
bench="$build/bench/net_bench"
[ -x "$bench" ] || { echo "no $bench: build the net_bench target first" >&2; exit 1; }

work=$(mktemp -d /tmp/au-netbench-XXXXXX)
cleanup() {
  "$here/scripts/real_server.sh" stop nginx "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/doc" "$work/base/Log"
chmod 755 "$work" "$work/doc"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/doc/big.bin"
chmod 644 "$work/doc/big.bin"

port=$("$here/scripts/real_server.sh" free-port)
"$here/scripts/real_server.sh" start nginx "$work/nginx" "$work/doc" "$port" >/dev/null
echo "nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*nginx\///') on 127.0.0.1:$port"
# The engine's log goes to $work/base/Log as it would in the updater.
timeout 600 "$bench" --url "http://127.0.0.1:$port/big.bin" --file "$work/doc/big.bin" \
  --base "$work/base" --seconds 240 "$@"
