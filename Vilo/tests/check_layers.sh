#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The includes of the program run one way: a file includes only headers of its own layer or
# of the layers below it, and the front ends never include each other. The layer table has a
# line "rank layer path" for every file of the program (paths relative to the program's
# folder); an include is looked up as written and then beside the including file.
# Usage: check_layers.sh PROGRAM_DIR LAYER_TABLE
set -eu
root=$1
table=$2
status=0
while read -r rank layer path; do
  grep -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$root/$path" | sed 's/.*"\(.*\)"/\1/' |
  while read -r included; do
    beside="$(dirname "$path")/$included"
    target=$(awk -v a="$included" -v b="$beside" '$3 == a || $3 == b { print $1, $2; exit }' "$table")
    [ -n "$target" ] || continue   # the standard library, devlink.h, the simulator
    set -- $target
    if [ "$1" -gt "$rank" ] || { [ "$1" -eq "$rank" ] && [ "$2" != "$layer" ]; }; then
      echo "$path ($layer) includes $included ($2): against the direction of the layers"
      echo fail
    fi
  done
done <"$table" >"${TMPDIR:-/tmp}/check_layers.$$" || status=1
grep -v '^fail$' "${TMPDIR:-/tmp}/check_layers.$$" || true
grep -q '^fail$' "${TMPDIR:-/tmp}/check_layers.$$" && status=1
rm -f "${TMPDIR:-/tmp}/check_layers.$$"
[ $status -eq 0 ] && echo "$(wc -l <"$table") files: every include runs down the layers"
exit $status
