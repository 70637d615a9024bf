#!/usr/bin/env bash
# Builds the Debian package of a build folder with cpack, unpacks it into a
# scratch root with dpkg-deb -x, checks what it holds and runs both programs
# from there: sjisconv --version, a conversion and a message in Japanese, and
# velloran, whose window must be shown and close. Then the validators: groff
# on the English and Japanese manual pages, desktop-file-validate,
# appstreamcli and lintian, each where it is installed.
#
# Usage: deb_package.sh CPACK BUILD_DIR APP_ID VERSION [CLOSE_WINDOW]. With
# the close_window helper and xvfb-run, velloran is started on a virtual X
# display and closed through its window; without them, on the offscreen
# platform and ended by timeout. Exits 77 (skipped) with the reason when cpack
# or dpkg-deb cannot run here.
set -euo pipefail

cpack=$1 build_dir=$2 app_id=$3 version=$4 close_window=${5:-}

skip() {
  echo "SKIP: $*"
  exit 77
}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[ -x "$cpack" ] || skip "cpack is missing"
for tool in dpkg-deb dpkg-shlibdeps dpkg readelf gzip od; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup-debian installs dpkg-dev)"
done

work=$(mktemp -d /tmp/velloran-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- build the package into the scratch folder -----------------------------
if ! (cd "$build_dir" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
arch=$(dpkg --print-architecture)
debs=("$work"/out/*.deb)
deb=${debs[0]}
if [ ${#debs[@]} -ne 1 ] || [[ $(basename "$deb") != velloran_"$version"-*_"$arch".deb ]]; then
  echo "FAIL: expected one velloran_$version-<release>_$arch.deb, got: ${debs[*]}"
  exit 1
fi
echo "package: $(basename "$deb")"

# --- control fields ---------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velloran ] || fail "Package is '$(field Package)'"
full_version=$(field Version)
[[ $full_version == "$version"-* ]] || fail "Version $full_version is not $version-<release>"
depends=$(field Depends)
# dpkg-shlibdeps finds the C library, Qt's widgets library and the attribute
# and ACL libraries in the binaries.
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6printsupport6 libattr1 libacl1; do
  [[ ", $depends" == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
[[ $(field Recommends) == *qt6-translations-l10n* ]] || fail "Recommends lacks qt6-translations-l10n"

# --- contents ---------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/sjisconv
  usr/bin/velloran
  usr/share/man/man1/sjisconv.1.gz
  usr/share/man/man1/velloran.1.gz
  usr/share/man/ja/man1/sjisconv.1.gz
  usr/share/man/ja/man1/velloran.1.gz
  usr/share/locale/ja/LC_MESSAGES/sjisconv.mo
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/doc/velloran/copyright
  usr/share/doc/velloran/changelog.Debian.gz
  usr/share/doc/velloran/README.md.gz
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "missing $path"
done

# Each PNG is as large as the folder it is in says (IHDR width and height).
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$png" ] || continue
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  if [ "$w" -ne "$size" ] || [ "$h" -ne "$size" ]; then fail "$size px icon is ${w}x$h"; fi
done

# Stripped binaries: no symbol table, no debugging sections.
for bin in sjisconv velloran; do
  if readelf -S "$root/usr/bin/$bin" | grep -Eq '\.(symtab|debug_)'; then
    fail "usr/bin/$bin is not stripped"
  fi
done

# Folders 0755, programs 0755, every other file 0644.
while IFS= read -r -d '' path; do
  mode=$(stat -c %a "$path")
  case $path in
    "$root"/usr/bin/*) want=755 ;;
    *) [ -d "$path" ] && want=755 || want=644 ;;
  esac
  [ "$mode" = "$want" ] || fail "${path#"$root"/} has mode $mode, not $want"
done < <(find "$root/usr" -print0)

# Compressed as Debian wants: gzip with no file name and no time stamp
# (flags byte 0, mtime 0), so that the same text gives the same bytes.
for gz in usr/share/man/man1/sjisconv.1.gz usr/share/man/man1/velloran.1.gz \
  usr/share/man/ja/man1/sjisconv.1.gz usr/share/man/ja/man1/velloran.1.gz \
  usr/share/doc/velloran/changelog.Debian.gz usr/share/doc/velloran/README.md.gz; do
  [ -f "$root/$gz" ] || continue
  header=$(od -An -tx1 -N8 "$root/$gz" | tr -d ' \n')
  [ "$header" = 1f8b080000000000 ] || fail "$gz has gzip header $header (want gzip -9n)"
done

# The copyright file is in the machine-readable format; the changelog's first
# entry is this package's version.
copyright=$root/usr/share/doc/velloran/copyright
if [ -f "$copyright" ]; then
  head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
  grep -q '^Files: \*$' "$copyright" || fail "copyright has no 'Files: *' paragraph"
fi
changelog=$root/usr/share/doc/velloran/changelog.Debian.gz
if [ -f "$changelog" ]; then
  first=$(gzip -dc "$changelog" | head -n1)
  [[ $first == "velloran ($full_version) "* ]] || fail "changelog begins '$first', not version $full_version"
fi
# NEWS tells of this version (compressed once it outgrows 4 KiB); the
# README is the project's own.
news=$root/usr/share/doc/velloran/NEWS
[ -f "$news.gz" ] && news=$news.gz
if [ -f "$news" ]; then
  gzip -dcf "$news" | grep -q "^\* Noteworthy changes in release $version " ||
    fail "NEWS has no entry for $version"
else
  fail "missing usr/share/doc/velloran/NEWS"
fi
readme=$root/usr/share/doc/velloran/README.md.gz
if [ -f "$readme" ]; then
  [ "$(gzip -dc "$readme" | head -n1)" = "# Velloran" ] || fail "README.md.gz is not the README"
fi
# Documents larger than 4 KiB are compressed, as Debian ships them.
while IFS= read -r -d '' path; do
  [[ $path == *.gz || $(basename "$path") == copyright ]] && continue
  [ "$(stat -c %s "$path")" -le 4096 ] || fail "${path#"$root"/} is larger than 4 KiB and not compressed"
done < <(find "$root/usr/share/doc/velloran" -type f -print0)

# --- run the programs from the scratch root ----------------------------------
sjisconv=$root/usr/bin/sjisconv
if out=$("$sjisconv" --version 2>&1); then
  [[ $(head -n1 <<<"$out") == "sjisconv (Velloran) $version" ]] ||
    fail "sjisconv --version says: $(head -n1 <<<"$out")"
else
  fail "sjisconv --version failed: $out"
fi
# EUC-JP "あい" (A4 A2 A4 A4) and an LF become Shift_JIS 82 A0 82 A2 and CR LF.
got=$(printf '\xa4\xa2\xa4\xa4\n' | "$sjisconv" | od -An -tx1 | tr -d ' \n')
[ "$got" = 82a082a20d0a ] || fail "sjisconv from the package converted EUC-JP to $got"
# The package's sjisconv finds the package's catalog, beside it as installed.
said=$(LANGUAGE=ja LC_ALL=C.UTF-8 "$sjisconv" -i 2>&1 | head -n1) || true
[ "$said" = "sjisconv: オプション -i には少なくとも一つの FILE が必要です" ] ||
  fail "sjisconv from the package under LANGUAGE=ja says: $said"

# velloran from the package: its window is shown, and closing it ends the
# program with status 0.
caption='漢字コード変換 Velloran Ver1.0'
if [ -n "$close_window" ] && command -v xvfb-run >/dev/null; then
  status=0
  # shellcheck disable=SC2016 # expanded by the inner shell
  xvfb-run -a env -u QT_QPA_PLATFORM bash -c '
    "$1" & pid=$!
    "$2" "$3" || { kill "$pid"; wait "$pid"; exit 1; }
    wait "$pid"' _ "$root/usr/bin/velloran" "$close_window" "$caption" \
    >"$work/velloran.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/velloran.log"
    fail "velloran from the package: window not shown, or closing it ended it with status $status"
  fi
else
  # Without an X display the program cannot be told to quit: it must still be
  # running when timeout ends it (status 124). A missing library or plugin,
  # or a crash at start, ends it sooner with another status.
  echo "xvfb-run or close_window is missing: velloran started offscreen and ended by timeout"
  status=0
  QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$root/usr/bin/velloran" >"$work/velloran.log" 2>&1 || status=$?
  if [ "$status" -ne 124 ]; then
    cat "$work/velloran.log"
    fail "velloran from the package ended with status $status before it was closed"
  fi
fi

# --- manual pages -----------------------------------------------------------
# The English pages are plain ASCII; the Japanese ones UTF-8, read through
# preconv (-k) for a UTF-8 terminal, as man shows them.
for page in man1/sjisconv man1/velloran ja/man1/sjisconv ja/man1/velloran; do
  gz=$root/usr/share/man/$page.1.gz
  [ -f "$gz" ] || continue
  options=()
  [[ $page == ja/* ]] && options=(-k -Tutf8)
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$gz" | groff "${options[@]}" -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  else
    echo "groff is missing: $page.1 not checked with groff"
  fi
done
for folder in man1 ja/man1; do
  # Every long option that sjisconv --help lists is on its page.
  sjisconv_page=$(gzip -dc "$root/usr/share/man/$folder/sjisconv.1.gz")
  for option in $("$sjisconv" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$sjisconv_page" || fail "$folder/sjisconv.1 does not document $option"
  done
  # The window's page names the access key of each button.
  velloran_page=$(gzip -dc "$root/usr/share/man/$folder/velloran.1.gz")
  for key in L C S P; do
    grep -qF "(Alt+$key)" <<<"$velloran_page" || fail "$folder/velloran.1 does not name Alt+$key"
  done
done

# --- validators -------------------------------------------------------------
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$root/usr/share/applications/$app_id.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "desktop-file-validate is missing: desktop file not validated"
fi
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
else
  echo "appstreamcli is missing: metainfo not validated"
fi
if command -v lintian >/dev/null; then
  # Tags the README lists, with the reason each is left.
  allowed='initial-upload-closes-no-bugs'
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  # The binaries carry the distribution's hardening: lintian's notes say
  # where they do not.
  lintian -I --tag-display-limit 0 "$deb" 2>&1 | grep -E '^I: .* hardening-' >"$work/hardening.log" || true
  [ -s "$work/hardening.log" ] && fail "binaries without hardening: $(cat "$work/hardening.log")"
  while IFS= read -r line; do
    case $line in
      E:*) fail "lintian: $line" ;;
      W:*)
        tag=$(awk '{print $3}' <<<"$line")
        [[ " $allowed " == *" $tag "* ]] || fail "lintian warning not listed in the README: $line"
        ;;
    esac
  done <"$work/lintian.log"
  grep -E '^[EW]:' "$work/lintian.log" || true
else
  echo "lintian is missing: package not checked with lintian"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checked"
