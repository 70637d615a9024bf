#!/bin/bash
# The library as its users get it: the build installed into a temporary
# prefix, then a program outside the project built against that prefix
# through find_package (CMake) and through pkg-config, and run.
# Usage: consumer.sh BUILD_DIR CONSUMER_SOURCE_DIR
# With VELLORAN_TEST_PRELOAD set (a sanitizer build, whose library needs the
# sanitizer's run time loaded first), the built programs run with it
# preloaded; the tools that build them never do.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name velloran.pc)
[ -n "$pc" ] || { echo "FAIL: no velloran.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
[ -e "$libdir/libvelloran.so.1" ] || { echo "FAIL: no libvelloran.so.1 beside velloran.pc"; exit 1; }
[ -e "$prefix/include/velloran/velloran.h" ] || { echo "FAIL: no include/velloran/velloran.h"; exit 1; }

printf '\xb4\xc1\xbb\xfa\n\x1b$B4A\x1b(B\n' > "$work/in.txt"
printf '\x8a\xbf\x8e\x9a\r\n\x8a\xbf\r\n' > "$work/want.txt"
status=0
check() {
  local what=$1 program=$2
  if LD_LIBRARY_PATH=$libdir LD_PRELOAD=${VELLORAN_TEST_PRELOAD:-} "$program" \
       < "$work/in.txt" > "$work/got.txt" &&
     cmp -s "$work/got.txt" "$work/want.txt"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"; status=1
  fi
}

# find_package(Velloran), the imported target Velloran::velloran.
cmake -S "$source" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "find_package(Velloran)" "$work/cmake/consumer"

# A major version that the package is not: find_package refuses it
# (VelloranConfigVersion.cmake).
mkdir "$work/v2"
cp "$source/consumer.c" "$work/v2/"
sed 's/find_package(Velloran 1.0 /find_package(Velloran 2.0 /' "$source/CMakeLists.txt" > "$work/v2/CMakeLists.txt"
if cmake -S "$work/v2" -B "$work/v2/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  echo "FAIL: find_package(Velloran 2.0) took version 1"; status=1
else
  echo "ok: find_package(Velloran 2.0) refused"
fi

# pkg-config.
cc_flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs velloran)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/consumer-pc" "$source/consumer.c" $cc_flags
check "pkg-config velloran" "$work/consumer-pc"
exit $status
