#!/bin/bash
# Runs nginx, Apache httpd or lighttpd as an ordinary process on 127.0.0.1,
# with a config, pid file, logs and temp folders of its own under WORKDIR.
# The system's own services and configs are never touched.
#
#   real_server.sh run   KIND WORKDIR DOCROOT PORT   # foreground: execs the server
#   real_server.sh start KIND WORKDIR DOCROOT PORT   # background; returns once PORT accepts
#   real_server.sh stop  KIND WORKDIR                # ends the pid in WORKDIR/KIND.pid
#   real_server.sh free-port                         # prints a loopback port nobody listens on
#
# KIND is nginx, apache or lighttpd. "run" is for a supervising parent (the
# C++ test fixture forks it and keeps the server as its own child).
# With ACCESS_LOG=1 in the environment the server writes WORKDIR/access.log,
# one line '<client port> <status> "<Range header>"' per request, so that tests
# can count the connections a client really used and see the ranges it asked
# for (lighttpd writes the log out by the time it stops).
set -eu

die() { echo "real_server.sh: $*" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# True while something accepts on 127.0.0.1:$1.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A pid that has exited but was never reaped (nobody reaps orphans on some
# machines) counts as ended.
pid_alive() {
  [ -r "/proc/$1/stat" ] || return 1
  local state
  state=$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "$state" != "Z" ] && [ "$state" != "X" ]
}

server_binary() {
  case "$1" in
    nginx) echo /usr/sbin/nginx ;;
    apache) echo /usr/sbin/apache2 ;;
    lighttpd) echo /usr/sbin/lighttpd ;;
    *) die "unknown server kind '$1'" ;;
  esac
}

write_nginx_conf() {
  local w=$1 doc=$2 port=$3 user=""
  [ "$(id -u)" = 0 ] && user="user root root;"
  mkdir -p "$w/nginx-temp"
  local log="access_log off;"
  if [ "${ACCESS_LOG:-}" = 1 ]; then
    log="log_format conn '\$remote_port \$status \"\$http_range\"'; access_log $w/access.log conn;"
  fi
  cat >"$w/nginx.conf" <<EOF
# Foreground master with one worker; max_ranges is left at its default (no limit).
daemon off;
$user
worker_processes 1;
pid $w/nginx.pid;
error_log $w/nginx-error.log warn;
events { worker_connections 1024; }
http {
  $log
  client_body_temp_path $w/nginx-temp/body;
  proxy_temp_path $w/nginx-temp/proxy;
  fastcgi_temp_path $w/nginx-temp/fastcgi;
  uwsgi_temp_path $w/nginx-temp/uwsgi;
  scgi_temp_path $w/nginx-temp/scgi;
  types { application/octet-stream bin zod spl; text/plain txt; }
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  # keepalive_timeout and keepalive_requests stay at their defaults
  # (75 s, 1000 requests), as on a stock server.
  server {
    listen 127.0.0.1:$port;
    root $doc;
  }
}
EOF
}

write_apache_conf() {
  local w=$1 doc=$2 port=$3 m=/usr/lib/apache2/modules
  {
    echo "ServerRoot $w"
    echo "ServerName 127.0.0.1"
    echo "Listen 127.0.0.1:$port"
    echo "PidFile $w/apache.pid"
    echo "ErrorLog $w/apache-error.log"
    echo "DefaultRuntimeDir $w"
    echo "LoadModule mpm_event_module $m/mod_mpm_event.so"
    echo "LoadModule authz_core_module $m/mod_authz_core.so"
    echo "LoadModule mime_module $m/mod_mime.so"
    if [ "$(id -u)" = 0 ]; then
      # httpd refuses to serve as root.
      echo "User www-data"
      echo "Group www-data"
    fi
    echo "TypesConfig /dev/null"
    echo "AddType application/octet-stream .bin .zod .spl"
    echo "KeepAlive On"
    if [ "${ACCESS_LOG:-}" = 1 ]; then
      echo "CustomLog $w/access.log \"%{remote}p %>s \\\"%{Range}i\\\"\""
    fi
    echo "DocumentRoot $doc"
    echo "<Directory $doc>"
    echo "  Require all granted"
    echo "</Directory>"
  } >"$w/apache.conf"
}

write_lighttpd_conf() {
  local w=$1 doc=$2 port=$3
  {
    echo "server.document-root = \"$doc\""
    echo "server.bind = \"127.0.0.1\""
    echo "server.port = $port"
    echo "server.pid-file = \"$w/lighttpd.pid\""
    echo "server.errorlog = \"$w/lighttpd-error.log\""
    if [ "$(id -u)" = 0 ]; then
      echo "server.username = \"www-data\""
      echo "server.groupname = \"www-data\""
    fi
    if [ "${ACCESS_LOG:-}" = 1 ]; then
      echo "server.modules += (\"mod_accesslog\")"
      echo "accesslog.filename = \"$w/access.log\""
      echo "accesslog.format = \"%{remote}p %s \\\"%{Range}i\\\"\""
    fi
    echo "mimetype.assign = (\".bin\" => \"application/octet-stream\", \".zod\" => \"application/octet-stream\", \".spl\" => \"application/octet-stream\", \".txt\" => \"text/plain\")"
  } >"$w/lighttpd.conf"
  # lighttpd opens its logs after dropping root.
  : >"$w/lighttpd-error.log"
  : >"$w/access.log"
  if [ "$(id -u)" = 0 ]; then chown www-data:www-data "$w/lighttpd-error.log" "$w/access.log"; fi
  return 0
}

# Prepares WORKDIR and prints the command line that runs KIND in the foreground.
prepare() {
  local kind=$1 w=$2 doc=$3 port=$4
  mkdir -p "$w"
  # Workers may run as another user: they must reach the files.
  chmod 755 "$w"
  rm -f "$w/$kind.pid" "$w/access.log"
  case "$kind" in
    nginx) write_nginx_conf "$w" "$doc" "$port" ;;
    apache) write_apache_conf "$w" "$doc" "$port" ;;
    lighttpd) write_lighttpd_conf "$w" "$doc" "$port" ;;
  esac
}

foreground_command() {
  local kind=$1 w=$2
  case "$kind" in
    nginx) echo "/usr/sbin/nginx -p $w -c $w/nginx.conf" ;;
    apache) echo "/usr/sbin/apache2 -f $w/apache.conf -k start -DFOREGROUND" ;;
    lighttpd) echo "/usr/sbin/lighttpd -D -f $w/lighttpd.conf" ;;
  esac
}

cmd=${1:-}
case "$cmd" in
  free-port)
    free_port
    ;;
  run|start)
    [ $# -eq 5 ] || die "usage: $0 $cmd KIND WORKDIR DOCROOT PORT"
    kind=$2 w=$3 doc=$4 port=$5
    bin=$(server_binary "$kind")
    [ -x "$bin" ] || die "$bin is not installed"
    [ -d "$doc" ] || die "document root $doc does not exist"
    w=$(mkdir -p "$w" && cd "$w" && pwd)
    doc=$(cd "$doc" && pwd)
    prepare "$kind" "$w" "$doc" "$port"
    if [ "$cmd" = run ]; then
      # shellcheck disable=SC2046
      exec $(foreground_command "$kind" "$w")
    fi
    port_open "$port" && die "port $port is already in use"
    # shellcheck disable=SC2046
    nohup $(foreground_command "$kind" "$w") >"$w/$kind.out" 2>&1 </dev/null &
    child=$!
    for _ in $(seq 1 100); do
      if port_open "$port" && [ -s "$w/$kind.pid" ]; then
        cat "$w/$kind.pid"
        exit 0
      fi
      pid_alive "$child" || break
      sleep 0.1
    done
    kill "$child" 2>/dev/null || true
    cat "$w/$kind.out" "$w/$kind-error.log" >&2 2>/dev/null || true
    die "$kind did not start on port $port"
    ;;
  stop)
    [ $# -eq 3 ] || die "usage: $0 stop KIND WORKDIR"
    kind=$2 w=$3
    [ -s "$w/$kind.pid" ] || exit 0
    pid=$(cat "$w/$kind.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      pid_alive "$pid" || { rm -f "$w/$kind.pid"; exit 0; }
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$w/$kind.pid"
    ;;
  *)
    die "usage: $0 run|start|stop|free-port ..."
    ;;
esac
