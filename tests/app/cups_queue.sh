#!/usr/bin/env bash
# Prints a listing through a real print queue. Starts a private CUPS server in
# a temporary folder, runs the print server tests against it first without
# any printer, then with a CUPS-PDF queue as its default printer, and stops
# the server again.
#
# The machine's own print server and configuration are left alone: the
# private server listens only on a socket in the temporary folder and keeps
# its configuration, spool, cache and logs there. CUPS-PDF always reads
# /etc/cups/cups-pdf.conf; the private server runs in a mount namespace of its
# own in which a private copy (output folder in the temporary folder) is
# bind-mounted over that file, a change no other process sees.
#
# Usage: cups_queue.sh TEST_BINARY. Exits 77 (skipped) with the reason when
# this machine cannot run a private CUPS server with CUPS-PDF.
set -euo pipefail

test_binary=$1
skip() {
  echo "SKIP: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] ||
  skip "needs root: the CUPS-PDF backend runs only as root, and its configuration is bind-mounted"
for tool in cupsd lpadmin lpinfo lpstat unshare mount; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup-debian installs cups and cups-client)"
done
[ -x /usr/lib/cups/backend/cups-pdf ] && [ -f /etc/cups/cups-pdf.conf ] ||
  skip "CUPS-PDF is missing (tools/setup-debian installs printer-driver-cups-pdf)"

work=$(mktemp -d /tmp/velloran-cups.XXXXXX)
cupsd_pid=
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The print filters run as the user lp and read the spool from here.
chmod 755 "$work"
mkdir -p "$work"/{etc,spool/tmp,cache,state,log,out,pdf-spool}
socket=$work/cups.sock

cat >"$work/cups-files.conf" <<EOF
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
User lp
Group lp
SystemGroup root
EOF

cat >"$work/cupsd.conf" <<EOF
Listen $socket
LogLevel debug
PreserveJobFiles Yes
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cat >"$work/cups-pdf.conf" <<EOF
Out $work/out
AnonDirName $work/out
Spool $work/pdf-spool
Logdir $work/log
Grp lp
EOF

show_log() {
  echo "--- cupsd output"
  cat "$work/log/cupsd.out" 2>/dev/null || true
  echo "--- cupsd error_log (last lines)"
  tail -n 40 "$work/log/error_log" 2>/dev/null || true
}

unshare --mount --propagation private -- sh -c \
  'mount --bind "$1" /etc/cups/cups-pdf.conf && exec cupsd -f -c "$2" -s "$3"' \
  sh "$work/cups-pdf.conf" "$work/cupsd.conf" "$work/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!

server_up() { [ "$(lpstat -h "$socket" -r 2>/dev/null)" = "scheduler is running" ]; }
for _ in $(seq 1 150); do
  if ! kill -0 "$cupsd_pid" 2>/dev/null; then
    wait "$cupsd_pid" || true
    cupsd_pid=
    show_log
    skip "a private CUPS server cannot run on this machine (see its output above)"
  fi
  server_up && break
  sleep 0.2
done
if ! server_up; then
  show_log
  skip "the private CUPS server did not answer within 30 seconds"
fi
echo "private CUPS server on $socket (pid $cupsd_pid)"

export CUPS_SERVER=$socket
export VELLORAN_CUPS_PDF_OUT=$work/out
export VELLORAN_CUPS_SPOOL=$work/spool
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# A server without any printer: the print command refuses before its dialog.
"$test_binary" noDefaultPrinter

driver=$(lpinfo -h "$socket" -m | awk '$1 ~ /CUPS-PDF_opt\.ppd$/ { print $1; exit }')
if [ -z "$driver" ]; then
  lpinfo -h "$socket" -m | grep -i pdf || true
  echo "FAIL: the private CUPS server lists no CUPS-PDF driver"
  exit 1
fi
echo "CUPS-PDF driver: $driver"
if ! lpadmin -h "$socket" -p VelloranPDF -E -v cups-pdf:/ -m "$driver" ||
  ! lpadmin -h "$socket" -d VelloranPDF; then
  show_log
  echo "FAIL: the CUPS-PDF queue could not be set up"
  exit 1
fi
lpstat -h "$socket" -d -p

status=0
"$test_binary" printsOnTheDefaultQueue || status=$?
if [ "$status" -ne 0 ]; then
  show_log
  ls -la "$work/out"
fi
exit "$status"
