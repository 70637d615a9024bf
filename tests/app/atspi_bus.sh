#!/usr/bin/env bash
# Runs the window on a real accessibility bus, as a screen reader meets it:
# a private X server (Xvfb), a D-Bus session, the AT-SPI bus and registry,
# Qt's bridge switched on, and atspi_client.py listening and typing through
# the X server. Exits 77 (skipped) where a piece is missing.
# usage: atspi_bus.sh VELLORAN_BINARY
set -euo pipefail

app=$1
here="$(cd "$(dirname "$0")" && pwd)"
skip() {
    echo "SKIP: $*"
    exit 77
}

# Debian's own Python, where its pyatspi is installed (another python3 may
# come first on PATH).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done

if [ "${VELLORAN_ATSPI_INNER-}" != 1 ]; then
    for tool in xvfb-run dbus-run-session xdotool "$python"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -n "$launcher" ] || skip "the AT-SPI bus (at-spi2-core) is not installed"
    "$python" -c "import pyatspi" 2>/dev/null || skip "pyatspi (python3-pyatspi) is not installed"
    work=$(mktemp -d /tmp/velloran-atspi.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/home" "$work/config" "$work/runtime"
    chmod 700 "$work/runtime"
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
        VELLORAN_ATSPI_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" \
        dbus-run-session -- bash "$0" "$app"
    exit
fi

"$launcher" --launch-immediately >/dev/null 2>&1 &
bus=$!
trap 'kill "$bus" 2>/dev/null || true' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
status=0
timeout 90 "$python" "$here/atspi_client.py" "$app" || status=$?
exit "$status"
