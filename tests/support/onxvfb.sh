#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with Qt's X11 platform, for
# tests that need what only a real X server does (selections between
# programs, input methods). Exits 77 (skipped) where xvfb-run is missing.
# usage: onxvfb.sh COMMAND [ARG]...
set -euo pipefail
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed (package xvfb)"; exit 77; }
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
