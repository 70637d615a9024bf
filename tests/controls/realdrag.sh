#!/usr/bin/env bash
# A real drag between two processes under X: a Qt drag source offering a
# text/uri-list that names a file by its Shift_JIS bytes is dragged with the
# mouse (xdotool) onto the memo of the main window, which must load that
# file. Skipped (77) where xvfb-run or xdotool is missing.
# usage: realdrag.sh DRAGSOURCE DROPTARGET
set -euo pipefail

if [ "${1-}" != --inner ]; then
    for tool in xvfb-run xdotool; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inner "$@"
fi
shift
source_bin=$1
target_bin=$2

dir=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT

name=$'sjis_\x8a\xbf\x8e\x9a.txt'
printf 'line one\r\n\x8a\xbf\x8e\x9a\r\n' >"$dir/$name"
uri="file://$dir/sjis_%8A%BF%8E%9A.txt"$'\r\n'
export QT_QPA_PLATFORM=xcb

# The main window places itself at (200, 107), 544 pixels wide, its memo at
# the top; the source goes below it, where nothing overlaps.
"$target_bin" "$dir/out" &
pids+=($!)
target_pid=$!
"$source_bin" "velloran drag source" 40 400 120 "$uri" &
pids+=($!)
source_pid=$!

# --sync waits until each window is mapped.
timeout 20 xdotool search --sync --onlyvisible --name 'velloran drag source' >/dev/null
timeout 20 xdotool search --sync --onlyvisible --name 'Velloran Ver1.0' >/dev/null
sleep 0.5

# Press on the source, move in steps onto the memo, release. On a loaded
# machine a gesture can come before the source is ready to start a drag:
# while no drag has ended (the source ends with its first), it is made
# again, up to three times.
drag() {
    xdotool mousemove 100 460
    sleep 0.2
    xdotool mousedown 1
    sleep 0.3
    for point in "120 440" "200 300" "300 200" "400 180" "410 185"; do
        xdotool mousemove $point
        sleep 0.2
    done
    xdotool mouseup 1
}

# The target ends after its first drop; if none arrives, the cleanup ends it.
dropped=
for _ in 1 2 3; do
    kill -0 "$source_pid" 2>/dev/null || break
    drag
    if timeout 8 tail --pid="$target_pid" -f /dev/null; then
        dropped=1
        break
    fi
done
[ -n "$dropped" ] || { echo "FAIL: no drop arrived"; exit 1; }
wait "$target_pid" || { echo "FAIL: the drop target ended with an error"; exit 1; }
wait "$source_pid" || { echo "FAIL: the drag source saw its drop refused"; exit 1; }

expected="$dir/$name"$'\n'"$(cat "$dir/$name")"
if [ "$(cat "$dir/out")" != "$expected" ]; then
    echo "FAIL: the memo holds something else"
    od -c "$dir/out" | head -20
    exit 1
fi
echo "PASS: the dropped Shift_JIS-named file loaded"
