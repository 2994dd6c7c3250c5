#!/usr/bin/env bash
# The Windows SDK as a host developer uses it, from a fresh install and nothing else: the
# example hosts as installed, examples/c_host.c compiled as C89 with the mingw C compiler
# and examples/minimal_host.cpp with the mingw C++ compiler, against the installed headers
# and classlib.dll's import library, placed beside the installed DLLs and run under wine
# against instrument-sim (a Linux program of the Linux build) on a pseudo-terminal that
# the wine prefix links as a COM port. The value and the parameter written and read back
# are printed; with every reply's checksum spoilt, the module's failure texts (c_host
# prints their GBK bytes, minimal_host converts them to UTF-8).
#
#   wine_hosts_test.sh BUILD_DIR WORK_DIR CC CXX WINE INSTRUMENT_SIM
# WINEPREFIX names the build's wine prefix, whose server is running.
set -euo pipefail
build_dir=$1 work=$2 cc=$3 cxx=$4 wine=$5 instrument_sim=$6
prefix=$work/prefix

fail() {
  echo "wine_hosts_test: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
examples=$prefix/share/doc/asciidrv/examples
"$cc" -std=c89 -pedantic-errors -Wall -Wextra -Werror -I"$prefix/include" "$examples/c_host.c" \
  -L"$prefix/lib" -lclasslib -o "$prefix/bin/c_host.exe" 2>"$work/build.log" ||
  fail "c_host.c does not build against the installed tree: $(cat "$work/build.log")"
"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$prefix/include" "$examples/minimal_host.cpp" \
  -L"$prefix/lib" -lclasslib -o "$prefix/bin/minimal_host.exe" 2>"$work/build.log" ||
  fail "minimal_host.cpp does not build against the installed tree: $(cat "$work/build.log")"

sim_pid= link=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
  if [ -n "$link" ]; then
    rm -f "$link"
    link=
  fi
}
trap stop_sim EXIT

# link_com_port DEVICE: links the first free COMn (n from 20; the lower ones are wine's)
# of the prefix to DEVICE and prints its name.
link_com_port() {
  local number
  for ((number = 20; number < 100; ++number)); do
    link=$WINEPREFIX/dosdevices/com$number
    if [ -L "$link" ] && [ ! -e "$link" ]; then rm -f "$link"; fi  # left by an earlier run
    if ln -s "$1" "$link" 2>/dev/null; then
      echo "COM$number"
      return
    fi
  done
  link=
  fail "no free COM port in $WINEPREFIX/dosdevices"
}

# run_against_sim HOST [instrument-sim options...]: the output of HOST.exe in UTF-8,
# Windows line ends made Unix ones.
run_against_sim() {
  local host=$1
  shift
  coproc SIM { exec "$instrument_sim" --pty --static "$@"; }
  sim_pid=$SIM_PID
  local ready port
  read -r -t 30 ready <&"${SIM[0]}" || fail "instrument-sim did not start"
  [[ $ready == "serving on "* ]] || fail "instrument-sim said: $ready"
  mkdir -p "$WINEPREFIX/dosdevices"
  link_com_port "${ready#serving on }" >"$work/port"
  port=$(cat "$work/port")
  link=$WINEPREFIX/dosdevices/${port,,}
  (cd "$prefix/bin" && "$wine" "./$host.exe" "$port") >"$work/host.out" 2>"$work/host.err" ||
    fail "$host.exe failed ($?): $(cat "$work/host.err")"
  stop_sim
  if [ "$host" = c_host ]; then
    tr -d '\r' <"$work/host.out" | iconv -f GBK -t UTF-8 || fail "c_host.exe printed what is not GBK"
  else
    tr -d '\r' <"$work/host.out"
  fi
}

expect() {  # expect TEXT WHAT
  grep -qF -- "$1" <<<"$output" || fail "$host.exe did not print $2 ('$1'):
$output"
}
for host in c_host minimal_host; do
  output=$(run_against_sim "$host")
  echo "$output"
  expect "module asciidrv.dll, version 1.0" "the module's version"
  expect "cycle 3" "its third cycle"
  expect "device 1, code 500, channel 2006: 300" "the value read"
  expect "device 1, code 300, channel 2020: 321" "the parameter read back after its write"
  [ "$(grep -c 'channel 2006: 300' <<<"$output")" = 3 ] || fail "not one value per cycle:
$output"
  if grep -q "error" <<<"$output"; then fail "failures against a sound simulator:
$output"; fi

  output=$(run_against_sim "$host" --fault checksum=1)
  expect "error: 写参数值命令返回数据校验错误。通道名 = SP1" "the write's failure text"
  expect "error: 读瞬时值命令返回数据校验错误。通道名 = T1" "the value read's failure text"
  if grep -q "^data" <<<"$output"; then fail "data delivered from spoilt replies:
$output"; fi
done
rm -rf "$work"
