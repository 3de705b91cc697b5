#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what a workstation
# would get: control data, file list, maintainer scripts, and where the files
# land for udev and the desktop. Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch="$build/package-check"
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "package check: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/zepra_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one zepra_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zepra ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
for want in libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0 libudev1 libstdc++6 fonts-dejavu-core \
            fonts-wqy-microhei fonts-liberation2; do
  grep -q "\b$want\b" <<<"$depends" || fail "Depends lacks $want: $depends"
done

# File list: the program, the rule where udev reads packaged rules, the menu
# entry and icon where the desktop looks; nothing under /usr/local or /etc.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/files"
for want in /usr/bin/zepra /usr/bin/zepractl /usr/lib/udev/rules.d/60-zepra-controller.rules \
            /usr/share/applications/zepra.desktop /usr/share/icons/hicolor/scalable/apps/zepra.svg \
            /usr/share/doc/zepra/copyright /usr/share/doc/zepra/changelog.gz \
            /usr/share/metainfo/org.example.zepra.metainfo.xml \
            /usr/share/man/man1/zepra.1.gz /usr/share/man/man1/zepractl.1.gz \
            /usr/share/bash-completion/completions/zepractl; do
  grep -qx "$want" "$scratch/files" || fail "$want is not in the package"
done
if grep -E '^/(usr/local|etc)/' "$scratch/files"; then fail "files outside /usr"; fi

# Maintainer scripts: present, executable, and harmless where udev is not running.
dpkg-deb -e "$deb" "$scratch/control"
for s in postinst postrm; do
  [ -x "$scratch/control/$s" ] || fail "$s missing or not executable"
  grep -q "udevadm control --reload-rules" "$scratch/control/$s" || fail "$s does not reload the udev rules"
done
grep -q "udevadm trigger --subsystem-match=hidraw" "$scratch/control/postinst" || fail "postinst does not trigger hidraw"
# No udev here: a fake udevadm that must not be called proves the guard.
mkdir -p "$scratch/fakebin"
printf '#!/bin/sh\necho called >> "%s"\n' "$scratch/udevadm-called" >"$scratch/fakebin/udevadm"
chmod +x "$scratch/fakebin/udevadm"
if [ ! -d /run/udev ]; then
  PATH="$scratch/fakebin:$PATH" sh "$scratch/control/postinst" configure || fail "postinst fails without udev"
  PATH="$scratch/fakebin:$PATH" sh "$scratch/control/postrm" remove || fail "postrm fails without udev"
  [ ! -e "$scratch/udevadm-called" ] || fail "the scripts called udevadm without a running udev"
fi

# Unpacked into a scratch root: the files are where udev and the desktop read them.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
rule="$root/usr/lib/udev/rules.d/60-zepra-controller.rules"
grep -q 'ATTRS{idVendor}=="04d8", ATTRS{idProduct}=="003f"' "$rule" || fail "the rule does not match 04d8:003f"
grep -q 'TAG+="uaccess"' "$rule" || fail "the rule does not give the seat's user access"
desktop="$root/usr/share/applications/zepra.desktop"
exec_cmd=$(sed -n 's/^Exec=//p' "$desktop" | awk '{print $1}')
[ -x "$root/usr/bin/$exec_cmd" ] || fail "the desktop entry starts $exec_cmd, which the package does not install"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon $icon is missing"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry invalid"; fi
[ "$(stat -c %a "$root/usr/bin/zepra")" = 755 ] || fail "/usr/bin/zepra is not mode 755"
"$root/usr/bin/zepra" --version | grep -q "^zepra $(field Version)" || fail "the installed program does not run"
[ "$(stat -c %a "$root/usr/bin/zepractl")" = 755 ] || fail "/usr/bin/zepractl is not mode 755"
"$root/usr/bin/zepractl" --version | grep -q "^zepra $(field Version)" || fail "the installed zepractl does not run"

# Licence: a DEP-5 copyright file that names an open-source licence and where its full text is.
copyright="$root/usr/share/doc/zepra/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" \
  || fail "copyright is not in the machine-readable format"
grep -q '^License: GPL-3.0+$' "$copyright" || fail "copyright names no GPL-3.0+ licence"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright does not point at the licence's text"

# AppStream: valid, and launching the desktop entry the package installs.
metainfo="$root/usr/share/metainfo/org.example.zepra.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" >"$scratch/appstream.log" 2>&1 \
  || { cat "$scratch/appstream.log" >&2; fail "the metainfo does not validate"; }
launch=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -f "$root/usr/share/applications/$launch" ] || fail "the metainfo launches $launch, which the package does not install"
grep -q "<release version=\"$(field Version)\"" "$metainfo" || fail "the metainfo has no release $(field Version)"

# Manual pages: readable by man without warnings, naming the program and its options as --help does.
for prog in zepra zepractl; do
  page="$root/usr/share/man/man1/$prog.1.gz"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$page" 2>"$scratch/man-$prog.log") || fail "man cannot read $prog.1.gz"
  [ ! -s "$scratch/man-$prog.log" ] || { cat "$scratch/man-$prog.log" >&2; fail "man warns about $prog.1.gz"; }
  grep -q "^NAME" <<<"$text" && grep -q "^ *$prog - " <<<"$text" || fail "$prog.1 has no NAME line for $prog"
  for opt in $("$root/usr/bin/$prog" --help | grep -oE '^ +(-[a-z],)?--[a-z][-a-z]*' | sed 's/.*--/--/'); do
    grep -q -- "$opt" <<<"$text" || fail "$prog.1 does not list $opt"
  done
done
# zepractl's page carries every subcommand's own options too.
for sub in $("$root/usr/bin/zepractl" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
  for opt in $("$root/usr/bin/zepractl" "$sub" --help | grep -oE '^ +(-[a-z],)?--[a-z][-a-z]*' | sed 's/.*--/--/'); do
    grep -q -- "$opt" <<<"$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/zepractl.1.gz")" \
      || fail "zepractl.1 does not list $sub's $opt"
  done
done

# Bash completion: completes the installed zepractl's subcommands and a subcommand's options.
completion="$root/usr/share/bash-completion/completions/zepractl"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_line() {  # words typed so far, the last one being completed
    PATH="$root/usr/bin:$PATH" bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$0"
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _zepractl zepractl "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$@"
  }
  for sub in $("$root/usr/bin/zepractl" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
    grep -qx "$sub" <<<"$(complete_line zepractl "")" || fail "completion does not offer the subcommand $sub"
  done
  grep -qx -- --simulate <<<"$(complete_line zepractl --sim)" || fail "completion does not offer --simulate"
  grep -qx -- --json <<<"$(complete_line zepractl read --j)" || fail "completion does not offer read's --json"
  grep -qx motor <<<"$(complete_line zepractl read mo)" || fail "completion does not offer read's groups"
fi

if command -v lintian >/dev/null; then
  # Runs as root in CI; lintian asks for that to be said.
  if ! lintian --allow-root --fail-on error "$deb" >"$scratch/lintian.log" 2>&1; then
    cat "$scratch/lintian.log" >&2
    fail "lintian reports errors"
  fi
  cat "$scratch/lintian.log"
  # Every program has its manual page.
  if grep -E 'no-manual-page|binary-without-manpage' "$scratch/lintian.log"; then fail "lintian misses a manual page"; fi
fi
echo "package check passed"
