#!/usr/bin/env bash
# The SDK as a host developer uses it, from a fresh install and nothing else:
# 1. a two-line program compiled and linked with pkg-config's flags alone, and run;
# 2. the installed copy of examples/ configured through find_package(asciidrv CONFIG),
#    built, and both its hosts (minimal_host in C++, c_host in C89 through asciidrv/host.h)
#    run against the installed instrument-sim on a pseudo-terminal: the value and the
#    parameter written and read back are printed; with every reply's checksum spoilt, the
#    module's failure texts are printed (minimal_host converts them from GBK, c_host
#    prints the GBK bytes, converted here);
# 3. in the 32-bit product, a 64-bit project is refused by the package.
#
#   minimal_host_test.sh BUILD_DIR WORK_DIR CXX GENERATOR ABI_FLAGS SANITIZER_FLAGS
set -euo pipefail
build_dir=$1 work=$2 cxx=$3 generator=$4 abi_flags=$5 sanitizer_flags=$6
prefix=$work/prefix
examples=$prefix/share/doc/asciidrv/examples

fail() {
  echo "minimal_host_test: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# --- 1. pkg-config ------------------------------------------------------------------------
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cat >"$work/two_lines.cpp" <<'EOF'
#include <asciidrv/asciidrv.h>
int main() { return CString("GBK", 3).GetLength() == 3 ? 0 : 1; }
EOF
read -ra pc_flags <<<"$(pkg-config --cflags --libs asciidrv)"
read -ra sanitizer <<<"$sanitizer_flags"
"$cxx" "${sanitizer[@]}" -std=c++17 -Wall -Wextra -Werror "$work/two_lines.cpp" "${pc_flags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir asciidrv)" -o "$work/two_lines" ||
  fail "the two-line program does not build with: pkg-config --cflags --libs asciidrv"
"$work/two_lines" || fail "the two-line program did not run"
module=$(pkg-config --variable=module asciidrv)
[ -f "$module" ] || fail "pkg-config's module variable names no file: $module"

# --- 2. find_package, build, run against the simulator --------------------------------------
configure_example() {  # configure_example BUILD_DIR CXX_FLAGS
  cmake -S "$examples" -B "$1" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$2" -DCMAKE_C_FLAGS="$2" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
}
configure_example "$work/example" "$abi_flags $sanitizer_flags" >"$work/configure.log" 2>&1 ||
  fail "the example does not configure against the installed tree: $(cat "$work/configure.log")"
cmake --build "$work/example" >"$work/build.log" 2>&1 ||
  fail "the example does not build: $(cat "$work/build.log")"

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap stop_sim EXIT

# run_against_sim HOST [instrument-sim options...]: the output of HOST (minimal_host or
# c_host, in UTF-8), polling a simulator started for it. The simulator is ready when it
# names its pseudo-terminal.
run_against_sim() {
  local host=$1
  shift
  trap stop_sim EXIT
  coproc SIM { exec "$prefix/bin/instrument-sim" --pty --static "$@"; }
  sim_pid=$SIM_PID
  local ready
  read -r -t 30 ready <&"${SIM[0]}" || fail "instrument-sim did not start"
  [[ $ready == "serving on "* ]] || fail "instrument-sim said: $ready"
  if [ "$host" = c_host ]; then
    "$work/example/c_host" "${ready#serving on }" >"$work/c_host.out" || fail "c_host failed ($?)"
    iconv -f GBK -t UTF-8 "$work/c_host.out" || fail "c_host printed what is not GBK"
  else
    "$work/example/minimal_host" "${ready#serving on }" || fail "minimal_host failed ($?)"
  fi
  stop_sim
}

expect() {  # expect TEXT WHAT
  grep -qF -- "$1" <<<"$output" || fail "$host did not print $2 ('$1'):
$output"
}
for host in minimal_host c_host; do
  output=$(run_against_sim "$host")
  expect "version 1.0" "the module's version"
  expect "cycle 3" "its third cycle"
  # Device 1 of the simulator: channel 2006 at 300 when static; parameter 2020 written to 321.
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

# --- 3. the package knows its pointer size ---------------------------------------------------
if [[ " $abi_flags " == *" -m32 "* ]]; then
  if configure_example "$work/example64" "$sanitizer_flags" >"$work/configure64.log" 2>&1; then
    fail "a 64-bit project found the 32-bit package"
  fi
  grep -qF "(32bit)" "$work/configure64.log" ||
    fail "a 64-bit project was refused for another reason: $(cat "$work/configure64.log")"
fi
rm -rf "$work"
