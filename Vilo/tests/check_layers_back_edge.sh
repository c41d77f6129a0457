#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The layer check fails on a planted back edge: a copy of the program in which the device
# record includes the object that holds a run, and one in which a header is included by its
# bare name from a layer below it.
# Usage: check_layers_back_edge.sh CHECK_SCRIPT PROGRAM_DIR LAYER_TABLE
set -eu
check=$1
root=$2
table=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

plant() {  # plant FILE INCLUDE: a fresh copy with the include added to FILE; the check must fail
  rm -rf "$work/Vilo"
  cp -R "$root" "$work/Vilo"
  printf '#include "%s"\n' "$2" >>"$work/Vilo/$1"
  if sh "$check" "$work/Vilo" "$table" >"$work/out" 2>&1; then
    echo "the check passed with $1 including $2"
    exit 1
  fi
  grep -q "^$1 " "$work/out" || { echo "the check did not name $1:"; cat "$work/out"; exit 1; }
}

sh "$check" "$root" "$table" >/dev/null
plant comm/Devices.h project/Program.h
plant comm/devlink_layer.cpp DeviceSearch.h
echo "planted back edges are found"
