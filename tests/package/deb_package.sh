#!/usr/bin/env bash
# Builds the Debian packages as Debian builds them: the source tree's files
# (those git tracks or would track) are copied into a scratch folder with an
# upstream tarball beside them, and dpkg-buildpackage builds the source
# package and every binary package there, without dh_auto_test (the suites
# run in this build anyway). Then it checks each package's file list and
# control fields (no Qt for sjisconv and the library, by their Depends and
# by ldd), that the library exports velloran_* symbols alone, that each
# -dbgsym package holds the debugging information of its binary, and runs
# what the packages hold, unpacked: sjisconv --version, a conversion and a
# message in Japanese, velloran, whose window must be shown and close, and a
# conversion through the Python module over the library. Then the
# validators: groff on the English and Japanese manual pages,
# desktop-file-validate, appstreamcli, and lintian -I --pedantic on the
# whole upload, where only the tags that the README lists may remain.
#
# Usage: deb_package.sh SOURCE_DIR APP_ID VERSION [CLOSE_WINDOW]. With the
# close_window helper and xvfb-run, velloran is started on a virtual X
# display and closed through its window; without them, on the offscreen
# platform and ended by timeout. Exits 77 (skipped) with the reason when the
# package tools are missing or SOURCE_DIR is no git work tree.
set -euo pipefail

source_dir=$1 app_id=$2 version=$3 close_window=${4:-}
# The compilers' share of the machine: ctest gives this test as many slots.
jobs=2

skip() {
  echo "SKIP: $*"
  exit 77
}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for tool in dpkg-buildpackage dpkg-architecture dpkg-deb dh git readelf ldd gzip; do
  command -v "$tool" >/dev/null ||
    skip "$tool is missing (tools/setup-debian installs debhelper and dpkg-dev)"
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  skip "$source_dir is no git work tree: its release files cannot be told from the rest"

work=$(mktemp -d /tmp/velloran-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- build the source and binary packages ------------------------------------
tree=$work/velloran-$version
mkdir "$tree"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' path; do [ -e "$path" ] && printf '%s\0' "$path"; done |
  tar -c --null -T -) | tar -x -C "$tree"
tar -C "$work" -c --exclude="velloran-$version/debian" "velloran-$version" |
  gzip -n >"$work/velloran_$version.orig.tar.gz"
start=$(date +%s)
if ! (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -Pnocheck) \
  >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log"
  echo "FAIL: dpkg-buildpackage"
  exit 1
fi
echo "dpkg-buildpackage took $(($(date +%s) - start)) s"

full_version=$(cd "$tree" && dpkg-parsechangelog -S Version)
[[ $full_version == "$version"-* ]] || fail "debian/changelog names $full_version, not $version-<revision>"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$work/${1}_${full_version}_$arch.deb"; }
packages=(velloran sjisconv libvelloran1 libvelloran-dev python3-velloran)
# The binary of each package that has one: stripped, with its debugging
# information in the package's -dbgsym. The Python module is built for the
# distribution's Python 3, under that version's file name suffix.
python_suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
library=usr/lib/$multiarch/libvelloran.so
declare -A binary=(
  [velloran]=usr/bin/velloran
  [sjisconv]=usr/bin/sjisconv
  [libvelloran1]=$library.$version
  [python3-velloran]=usr/lib/python3/dist-packages/velloran/_velloran$python_suffix
)
for package in "${packages[@]}"; do
  [ -f "$(deb "$package")" ] || fail "no package $(basename "$(deb "$package")")"
  [ -z "${binary[$package]:-}" ] || [ -f "$(deb "$package-dbgsym")" ] ||
    fail "no package $(basename "$(deb "$package-dbgsym")")"
done
changes=$work/velloran_${full_version}_$arch.changes
[ -f "$changes" ] || fail "no $(basename "$changes")"
((failures == 0)) || exit 1

# --- control fields -----------------------------------------------------------
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# Each package's section and Multi-Arch: the programs serve any
# architecture, the library and its development files are installed side by
# side for several; the Python module is for the one Python of the machine
# (no field, which dpkg-deb reads as "no").
declare -A section=([velloran]=text [sjisconv]=text [libvelloran1]=libs [libvelloran-dev]=libdevel
  [python3-velloran]=python)
declare -A multi_arch=([velloran]=foreign [sjisconv]=foreign [libvelloran1]=same [libvelloran-dev]=same
  [python3-velloran]=no)
for package in "${packages[@]}"; do
  [ "$(field "$package" Version)" = "$full_version" ] || fail "$package: Version $(field "$package" Version)"
  [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: Architecture $(field "$package" Architecture)"
  [ "$(field "$package" Section)" = "${section[$package]}" ] ||
    fail "$package: Section '$(field "$package" Section)', not ${section[$package]}"
  [ "$(field "$package" Multi-Arch)" = "${multi_arch[$package]}" ] ||
    fail "$package: Multi-Arch '$(field "$package" Multi-Arch)', not '${multi_arch[$package]}'"
  [ -n "$(field "$package" Homepage)" ] || fail "$package: no Homepage"
done
# depends PACKAGE DEPENDENCY...: the package's Depends names each, alone or
# with a version.
depends() {
  local package=$1 depends dependency
  depends=$(field "$package" Depends)
  shift
  for dependency; do
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "$package: Depends lacks $dependency: $depends"
  done
}
# dpkg-shlibdeps finds the C library, Qt's widgets library and the attribute
# and ACL libraries in the window's binary; the window brings the
# command-line program of its own version.
depends velloran "sjisconv (= $full_version)" libc6 libqt6core6 libqt6widgets6 libqt6printsupport6 libattr1 libacl1
[[ $(field velloran Recommends) == *qt6-translations-l10n* ]] || fail "velloran: Recommends lacks qt6-translations-l10n"
depends sjisconv libc6 libattr1 libacl1
# Both programs have the conversion linked in: neither needs libvelloran1.
for package in velloran sjisconv; do
  [[ $(field $package Depends) != *libvelloran* ]] || fail "$package: Depends on the library: $(field $package Depends)"
done
# The library's development files and the Python module are for the
# library of their own version; the module runs on the distribution's
# Python 3, which dh_python3 names.
depends libvelloran1 libc6 libstdc++6
depends libvelloran-dev "libvelloran1 (= $full_version)"
depends python3-velloran "libvelloran1 (= $full_version)" python3 libc6
# sjisconv and the library are for machines without Qt: nothing of Qt in
# their Depends or in what their binaries load.
for package in sjisconv libvelloran1; do
  if grep -qi qt <<<"$(field $package Depends)$(field $package Recommends)"; then
    fail "$package: Depends or Recommends name Qt: $(field $package Depends); $(field $package Recommends)"
  fi
done
for package in "${!binary[@]}"; do
  [ "$(field "$package-dbgsym" Depends)" = "$package (= $full_version)" ] ||
    fail "$package-dbgsym: Depends '$(field "$package-dbgsym" Depends)'"
done

# --- file lists ---------------------------------------------------------------
# Every file and link of each package, folders left out, sorted.
files() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort; }
sizes=(16 24 32 48 64 128 256)
icons=("usr/share/icons/hicolor/scalable/apps/$app_id.svg")
for size in "${sizes[@]}"; do
  icons+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
# The files and links that a package must hold, and no others, sorted.
want_files() {
  {
    case $1 in
      sjisconv)
        printf '%s\n' usr/bin/sjisconv usr/share/bash-completion/completions/sjisconv \
          usr/share/locale/ja/LC_MESSAGES/sjisconv.mo \
          usr/share/man/man1/sjisconv.1.gz usr/share/man/ja/man1/sjisconv.1.gz
        ;;
      velloran)
        printf '%s\n' usr/bin/velloran "usr/share/applications/$app_id.desktop" \
          "usr/share/metainfo/$app_id.metainfo.xml" "${icons[@]}" \
          usr/share/man/man1/velloran.1.gz usr/share/man/ja/man1/velloran.1.gz
        ;;
      libvelloran1)
        # The library under its full version, and the link of its soname.
        printf '%s\n' "${binary[libvelloran1]}" "$library.${version%%.*}"
        ;;
      libvelloran-dev)
        # The link that the linker takes for -lvelloran, the header, and
        # the files of pkg-config and of find_package(Velloran) (its targets
        # for debhelper's build type, None).
        local cmake=usr/lib/$multiarch/cmake/Velloran
        printf '%s\n' "$library" usr/include/velloran/velloran.h "usr/lib/$multiarch/pkgconfig/velloran.pc" \
          "$cmake/VelloranConfig.cmake" "$cmake/VelloranConfigVersion.cmake" \
          "$cmake/VelloranTargets.cmake" "$cmake/VelloranTargets-none.cmake"
        ;;
      python3-velloran)
        printf '%s\n' "${binary[python3-velloran]}" \
          usr/lib/python3/dist-packages/velloran/{__init__,codec}.py
        ;;
      *-dbgsym)
        # The debugging information of the binary, under its build ID.
        local id
        id=$(readelf -n "$root/${binary[${1%-dbgsym}]}" | awk '/Build ID:/ {print $3}')
        printf '%s\n' "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "usr/share/doc/$1"
        return
        ;;
    esac
    for doc in changelog.Debian.gz changelog.gz copyright; do
      echo "usr/share/doc/$1/$doc"
    done
    # The README is for the users of the programs, the C interface and the
    # module; the run-time library is installed for the programs of others.
    [ "$1" = libvelloran1 ] || echo "usr/share/doc/$1/README.md.gz"
  } | LC_ALL=C sort
}
check_files() {
  local want got
  want=$(want_files "$1")
  got=$(files "$1")
  [ "$got" = "$want" ] || fail "$1 holds other files than it should:
$(diff <(echo "$want") <(echo "$got") | grep '^[<>]' | sed 's/^</  missing:/; s/^>/  extra:  /')"
}
for package in "${packages[@]}"; do check_files "$package"; done

root=$work/root
for package in "${packages[@]}"; do dpkg-deb -x "$(deb "$package")" "$root"; done
# Each PNG is as large as the folder it is in says (IHDR width and height).
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$png" ] || continue
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  if [ "$w" -ne "$size" ] || [ "$h" -ne "$size" ]; then fail "$size px icon is ${w}x$h"; fi
done

# The link of the development package, and the soname's, lead to the
# library.
for link in "$library" "$library.${version%%.*}"; do
  [ "$(readlink -f "$root/$link")" = "$root/${binary[libvelloran1]}" ] ||
    fail "$link leads to '$(readlink "$root/$link")', not the library"
done

# The binaries are stripped, and each -dbgsym package holds the debugging
# information of its binary, found under the binary's build ID.
dbgsym_root=$work/dbgsym
for package in "${!binary[@]}"; do
  file=${binary[$package]}
  [ -f "$root/$file" ] || continue
  if readelf -S "$root/$file" | grep -Eq '\.(symtab|debug_)'; then
    fail "$file is not stripped"
  fi
  check_files "$package-dbgsym"
  dpkg-deb -x "$(deb "$package-dbgsym")" "$dbgsym_root"
  debug=$dbgsym_root/$(want_files "$package-dbgsym" | grep '\.debug$')
  if ! { [ -f "$debug" ] && readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info'; }; then
    fail "$package-dbgsym: no .debug_info in ${debug#"$dbgsym_root"/}"
  fi
done
# What the command-line program and the library load holds nothing of Qt.
for file in usr/bin/sjisconv "${binary[libvelloran1]}"; do
  if libraries=$(ldd "$root/$file" 2>&1); then
    if grep -i qt <<<"$libraries"; then fail "$file loads Qt"; fi
  else
    fail "ldd $file: $libraries"
  fi
done
# The library's symbols file, as the package ships it, is for its soname
# and lists only the functions of the C interface (velloran_*) and the
# version node that they are bound to; dh_makeshlibs has checked it against
# what the library exports.
symbols=$(dpkg-deb -I "$(deb libvelloran1)" symbols 2>&1) || fail "libvelloran1 has no symbols file: $symbols"
[[ $(head -n1 <<<"$symbols") == "libvelloran.so.${version%%.*} libvelloran1 "* ]] ||
  fail "libvelloran1's symbols file begins '$(head -n1 <<<"$symbols")'"
functions=0
while read -r symbol _; do
  name=${symbol%%@*} node=${symbol#*@}
  if [[ $name == velloran_?* ]]; then
    functions=$((functions + 1))
  elif [ "$name" != "$node" ]; then
    fail "libvelloran1 exports $symbol, which is not velloran_*"
  fi
done < <(grep '^ ' <<<"$symbols")
((functions > 0)) || fail "libvelloran1's symbols file lists no velloran_* function"

# The copyright file is in the machine-readable format; the changelog's first
# entry is this package's version; NEWS, the upstream changelog, tells of
# this version; the README is the project's own.
for package in "${packages[@]}"; do
  doc=$root/usr/share/doc/$package
  [ -f "$doc/copyright" ] || continue
  head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package: copyright is not in the machine-readable format"
  first=$(gzip -dc "$doc/changelog.Debian.gz" | head -n1)
  [[ $first == "velloran ($full_version) "* ]] || fail "$package: changelog.Debian begins '$first'"
  gzip -dc "$doc/changelog.gz" | grep -q "^\* Noteworthy changes in release $version " ||
    fail "$package: changelog.gz (NEWS) has no entry for $version"
  [ ! -f "$doc/README.md.gz" ] || [ "$(gzip -dc "$doc/README.md.gz" | head -n1)" = "# Velloran" ] ||
    fail "$package: README.md.gz is not the README"
done

# --- run the programs from the unpacked packages ------------------------------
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

# The Python module from the package, on the distribution's Python 3, over
# the library from the package: EUC-JP "亜" (B0 A1) and an LF become
# Shift_JIS 88 9F and CR LF. It must be the unpacked module that runs, not
# one installed on the machine.
if out=$(PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$root/usr/lib/$multiarch \
  /usr/bin/python3 -c 'import velloran; print(velloran.convert(b"\xb0\xa1\n")); print(velloran._velloran.__file__)' 2>&1); then
  [ "$(head -n1 <<<"$out")" = "b'\\x88\\x9f\\r\\n'" ] || fail "velloran.convert from the package gave $(head -n1 <<<"$out")"
  [ "$(sed -n 2p <<<"$out")" = "$root/${binary[python3-velloran]}" ] ||
    fail "python3 imported velloran from $(sed -n 2p <<<"$out"), not from the package"
else
  fail "python3 with the velloran module from the package: $out"
fi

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

# --- manual pages -------------------------------------------------------------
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

# --- validators ---------------------------------------------------------------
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
  # Every tag of every level, on the source and binary packages together;
  # only those that the README lists, with the reason each is left, pass.
  allowed='initial-upload-closes-no-bugs debian-watch-file-is-missing'
  if lintian -I --pedantic --fail-on none --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>"$work/lintian.err"; then
    while IFS= read -r line; do
      [[ $line =~ ^[EWIP]:\ [^:]+:\ ([^ ]+) ]] || continue
      tag=${BASH_REMATCH[1]}
      [[ " $allowed " == *" $tag "* ]] || fail "lintian tag not listed in the README: $line"
    done <"$work/lintian.log"
    cat "$work/lintian.log"
  else
    cat "$work/lintian.err"
    fail "lintian could not check the upload"
  fi
else
  echo "lintian is missing: packages not checked with lintian"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "packages checked"
