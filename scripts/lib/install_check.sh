#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the packages that scripts/package built (apt-get install ./…deb), checks the
# installed system from its own files with a fresh HOME, then purges the packages and checks
# that nothing of them is left. As root.
# Usage: scripts/lib/install_check.sh PACKAGE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "$1" && pwd)
. "$here/common.sh"
. "$here/sim.sh"
ensure_packages $INSTALL_CHECK_PACKAGES

packages=(vilo vilo-sim libdevlink1 libdevlink-dev)
work=$(mktemp -d)
site_made=
installed=
cleanup() {
  # A check that stopped half way still leaves the machine as it found it.
  [ -n "$installed" ] && apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1
  [ -n "${SIM[1]:-}" ] && exec {SIM[1]}>&-
  [ -n "$site_made" ] && rm -rf /etc/vilo
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# expect_line FILE LINE WHAT: the file holds the line.
expect_line() { grep -qxF -- "$2" "$1" || { fail "$3: no line '$2' in:"; cat "$1"; }; }

echo "== installing ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
debs=()
for package in "${packages[@]}"; do debs+=("$dir/${package}_"*.deb); done
apt-get install -y -q --no-install-recommends "${debs[@]}" >"$work/apt.log" || { cat "$work/apt.log"; exit 1; }
installed=1
dpkg -L "${packages[@]}" >"$work/files"
version=$(dpkg-query -W -f='${Version}' vilo)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# A fresh account: nothing of ours in HOME, and no build tree anywhere in sight.
export HOME=$work/home
unset XDG_CONFIG_HOME DEVLINK_PORT_DIR
mkdir -p "$HOME"
cd "$HOME"
user_dir=$HOME/.config/vilo

echo "== the installed files"
[ "$(/usr/bin/vilo-cli --version)" = "vilo-cli $version" ] || fail "vilo-cli --version: $(/usr/bin/vilo-cli --version)"
readelf -d "/usr/lib/$multiarch/libdevlink.so.1" | grep -qF "Library soname: [libdevlink.so.1]" || fail "libdevlink soname"
for file in /usr/bin/Vilo /usr/bin/vilo-cli /usr/bin/vilo-sim "/usr/lib/$multiarch"/lib{devlink,winmsg}.so.1; do
  readelf -d "$file" | grep -qE 'R(UN)?PATH' && fail "$file carries a library search path"
done
for file in /usr/share/man/man1/{Vilo,vilo-cli,vilo-sim}.1.gz /usr/share/applications/ru.vilo10.Vilo.desktop \
  /usr/share/icons/hicolor/scalable/apps/ru.vilo10.Vilo.svg /usr/share/metainfo/ru.vilo10.Vilo.metainfo.xml \
  /usr/share/doc/vilo/examples/99-vilo.rules /usr/share/bash-completion/completions/vilo-cli; do
  grep -qxF "$file" "$work/files" || fail "no $file in the packages"
done
# bash-completion loads the completion by the command's name, as it does at a prompt.
completions=$(bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader vilo-cli
  complete -p vilo-cli >/dev/null || exit 1
  COMP_LINE="vilo-cli se"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(vilo-cli se); COMP_CWORD=1
  _vilo_cli vilo-cli se vilo-cli; echo "${COMPREPLY[*]}"')
[ "$completions" = "search set-link" ] || fail "bash completion of 'vilo-cli se': '$completions'"

echo "== the window, headless, on a fresh account"
QT_QPA_PLATFORM=offscreen /usr/bin/Vilo --check-start >"$work/out" 2>"$work/err" || { fail "Vilo --check-start"; cat "$work/err"; }
expect_line "$work/out" "Карта памяти: /usr/share/vilo/map.ini" "Vilo's map"
expect_line "$work/out" "Справка: /usr/share/vilo/VILO.hlp" "Vilo's help"
expect_line "$work/out" "Файл свойств: $user_dir/VILO_prop.inf" "Vilo's property file"
[ -f "$user_dir/VILO_prop.inf" ] || fail "no property file in $user_dir"
[ "$(stat -c %a "$user_dir")" = 700 ] || fail "$user_dir is not the user's alone"

echo "== vilo-cli against vilo-sim"
start_sim /usr/bin/vilo-sim --device addr=1,serial=2468
/usr/bin/vilo-cli search --ports COM1-COM1 --addresses 1-2 >"$work/out" 2>"$work/err" || { fail "search"; cat "$work/err"; }
expect_line "$work/out" "Заводской номер: 2468" "search"
expect_line "$work/err" "Карта памяти: /usr/share/vilo/map.ini" "vilo-cli's map"
/usr/bin/vilo-cli read --port COM1 --address 1 --save "$HOME/device.prj" >"$work/out" 2>"$work/err" ||
  { fail "read --save"; cat "$work/err"; }
grep -q "^ParentPort=COM1" "$HOME/device.prj" || fail "read --save: no project of the device on COM1"

# A site's map overrides the sample one, the user's overrides both.
if [ ! -e /etc/vilo ]; then
  site_made=1
  mkdir /etc/vilo && cp /usr/share/vilo/map.ini /etc/vilo/map.ini
  /usr/bin/vilo-cli check --port COM1 --address 1 >/dev/null 2>"$work/err" || fail "check with the site's map"
  expect_line "$work/err" "Карта памяти: /etc/vilo/map.ini" "the site's map"
fi
cp /usr/share/vilo/map.ini "$user_dir/map.ini"
/usr/bin/vilo-cli check --port COM1 --address 1 >/dev/null 2>"$work/err" || fail "check with the user's map"
expect_line "$work/err" "Карта памяти: $user_dir/map.ini" "the user's map"
[ -n "$site_made" ] && rm -rf /etc/vilo && site_made=
exec {SIM[1]}>&-

echo "== a C program against libdevlink-dev"
cc -Wall -Wextra -Werror "$here/install_check/caller.c" $(pkg-config --cflags --libs devlink) -o "$work/caller"
"$work/caller" || fail "the C program built through pkg-config"
cmake -S "$here/install_check" -B "$work/cmake" -G Ninja >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { fail "the CMake package config"; cat "$work/cmake.log"; }
[ -x "$work/cmake/caller" ] && { "$work/cmake/caller" >/dev/null || fail "the C program built through CMake"; }

echo "== purging"
apt-get purge -y -q "${packages[@]}" >"$work/apt.log" || { cat "$work/apt.log"; exit 1; }
installed=
for package in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.[^n]' && fail "$package is still known to dpkg"
done
while IFS= read -r file; do
  [ -e "$file" ] && [ ! -d "$file" ] && fail "left behind: $file"
done <"$work/files"
for left in /usr/share/vilo /usr/share/doc/vilo /usr/include/devlink "/usr/lib/$multiarch/cmake/devlink" /etc/vilo; do
  [ -e "$left" ] && fail "left behind: $left"
done

if [ "$failures" -eq 0 ]; then echo "installed packages: every check passed, nothing left after the purge"; fi
[ "$failures" -eq 0 ]
