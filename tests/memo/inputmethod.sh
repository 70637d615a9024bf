#!/usr/bin/env bash
# Runs test_inputmethod under a real input method: a private X server
# (Xvfb), a D-Bus session, IBus with its Mozc engine switched on from the
# start, Qt's IBus input context. Everything it writes (IBus's socket, Mozc's
# settings and dictionaries) stays in a temporary folder. Mozc refuses to run
# as root, so a run as root goes on as the user nobody. Exits 77 (skipped)
# where a piece is missing.
# usage: inputmethod.sh TEST_BINARY
set -euo pipefail

test_binary=$1
skip() {
    echo "SKIP: $*"
    exit 77
}

if [ "${VELLORAN_IM_INNER-}" != 1 ]; then
    for tool in xvfb-run dbus-run-session ibus-daemon ibus xdotool setpriv; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -x /usr/lib/ibus-mozc/ibus-engine-mozc ] || skip "the Mozc engine for IBus (ibus-mozc) is not installed"
    work=$(mktemp -d /tmp/velloran-im.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/home" "$work/config/mozc" "$work/cache"
    # Mozc's settings: its engine for IBus, switched on as it starts.
    cat >"$work/config/mozc/ibus_config.textproto" <<'EOF'
engines {
  name: "mozc-jp"
  longname: "Mozc"
  layout: "default"
  layout_variant: ""
  layout_option: ""
  rank: 80
}
active_on_launch: True
EOF
    run=()
    if [ "$(id -u)" -eq 0 ]; then
        chmod -R a+rwX "$work"
        run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        "${run[@]}" test -x "$test_binary" || skip "the user nobody cannot run $test_binary"
    fi
    status=0
    "${run[@]}" env VELLORAN_IM_INNER=1 HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        XDG_CACHE_HOME="$work/cache" \
        xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash "$0" "$test_binary" ||
        status=$?
    # Mozc's server outlives the session; end what this run started, found
    # by its settings folder.
    for environ in /proc/[0-9]*/environ; do
        if grep -qz "^XDG_CONFIG_HOME=$work/config\$" "$environ" 2>/dev/null; then
            pid=${environ#/proc/}
            kill "${pid%/environ}" 2>/dev/null || true
        fi
    done
    exit "$status"
fi

ibus-daemon --replace --panel=disable >"$XDG_CACHE_HOME/ibus-daemon.log" 2>&1 &
daemon=$!
trap 'ibus exit >/dev/null 2>&1 || true; kill "$daemon" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    ibus list-engine >/dev/null 2>&1 && break
    sleep 0.1
done
# The engine's process may take a few seconds to start the first time.
engine=
for _ in $(seq 1 20); do
    # Without a focused input context yet, the switch answers 1 but is made.
    ibus engine mozc-jp >/dev/null 2>&1 || true
    engine=$(ibus engine 2>/dev/null || true)
    [ "$engine" = mozc-jp ] && break
    sleep 0.5
done
[ "$engine" = mozc-jp ] || skip "IBus does not switch to its Mozc engine"
export QT_QPA_PLATFORM=xcb QT_IM_MODULE=ibus
"$test_binary"
