#!/bin/sh
# Every program and DLL of a Windows build describes no code range of length zero to the
# unwinder. The unwinder there finds the range of a frame by searching the sorted ranges
# by halves; an empty range that starts where another starts can hide it, and an
# exception thrown from the hidden code aborts the program. REQUIRED names files that must
# be among those checked, so that the check cannot pass on an empty or moved directory.
#   check_unwind_ranges.sh <objdump> <directory> <required,...> <skipped,...>
# Files named in `skipped` (the compiler's own runtime DLLs) are not ours to mend.
set -u
objdump=$1 directory=$2 required=$3 skipped=$4
status=0
checked=""
for file in "$directory"/*.exe "$directory"/*.dll; do
  [ -f "$file" ] || continue
  name=${file##*/}
  case ",$skipped," in *",$name,"*) continue ;; esac
  ranges=$("$objdump" --dwarf=frames "$file" 2>/dev/null) || {
    echo "$name: objdump cannot read its unwind information" >&2
    status=1
    continue
  }
  # An FDE line ends in pc=<start>..<end>, compared as text: awk would read 005314e2 as
  # the number 531400.
  empty=$(printf '%s\n' "$ranges" |
    awk '/ FDE / { split($NF, range, "[=.]+"); if (range[2] "" == range[3] "") print }')
  if [ -n "$empty" ]; then
    echo "$name: code ranges of length zero:" >&2
    printf '%s\n' "$empty" >&2
    status=1
  fi
  checked="$checked,$name"
done
for name in $(echo "$required" | tr ',' ' '); do
  case "$checked," in *",$name,"*) ;; *)
    echo "not among the files checked: $name" >&2
    status=1
    ;;
  esac
done
echo "checked:${checked#,}" | tr ',' ' '
exit $status
