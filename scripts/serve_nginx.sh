#!/bin/bash
# Serves DOCROOT with nginx on 127.0.0.1:PORT (a process of its own, config
# and pid file under WORKDIR, default /tmp/au-nginx-PORT), or stops it.
#   serve_nginx.sh DOCROOT PORT         # starts; prints the master's pid
#   serve_nginx.sh DOCROOT PORT stop    # stops the server started so
set -eu
[ $# -ge 2 ] || { echo "usage: $0 DOCROOT PORT [stop]" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
workdir=${WORKDIR:-/tmp/au-nginx-$2}
if [ "${3:-}" = stop ]; then
  exec "$here/real_server.sh" stop nginx "$workdir"
fi
exec "$here/real_server.sh" start nginx "$workdir" "$1" "$2"
