#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file names its licence in an SPDX line near its top: the library devlink (the
# folder devlink/) is under the LGPL 2.1 or later, so that callers under any licence may load
# it; everything else is under the GPL 3 or later. A GPL line in the library, or a file
# without a line, fails. Build trees inside the source tree are left out.
# Usage: check_licences.sh SOURCE_DIR
set -eu
root=$1
status=0
find "$root" \( -path "$root/build*" -o -path "$root/obj-*" -o -path "$root/.git" \) -prune -o -type f \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.cmake' -o -name CMakeLists.txt \
     -o -path "$root/scripts/*" -perm -u+x \) -print >"${TMPDIR:-/tmp}/licences.$$"
while read -r file; do
  case $file in
    "$root"/devlink/*) want=LGPL-2.1-or-later ;;
    *) want=GPL-3.0-or-later ;;
  esac
  found=$(head -n 3 "$file" | sed -n 's/.*SPDX-License-Identifier: \([^ *]*\).*/\1/p')
  if [ "$found" != "$want" ]; then
    echo "${file#"$root"/}: ${found:-no SPDX line}, wanted $want"
    status=1
  fi
done <"${TMPDIR:-/tmp}/licences.$$"
count=$(wc -l <"${TMPDIR:-/tmp}/licences.$$")
rm -f "${TMPDIR:-/tmp}/licences.$$"
[ $status -eq 0 ] && echo "$count files: every one names its licence"
exit $status
