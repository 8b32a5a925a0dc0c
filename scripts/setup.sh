#!/bin/sh
# Installs every build, test and benchmark dependency from Debian packages.
# Idempotent: running it again only refreshes the package lists.
set -eu
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  zlib1g-dev libgcrypt20-dev libgtest-dev googletest libbenchmark-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  mingw-w64-tools libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev \
  wine wine64 xvfb x11-apps imagemagick xdotool \
  fonts-liberation fonts-wqy-microhei locales \
  clang libclang-rt-14-dev llvm \
  nginx apache2 lighttpd \
  aria2 curl coreutils python3 procps iproute2 time
