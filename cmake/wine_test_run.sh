#!/bin/sh
# wine_test_run.sh <wine> <program> [arguments...]
# Runs a program of the Windows build under wine, as ctest runs the tests and lists them.
# A GoogleTest run of test cases (a --gtest_filter run, not a listing) passes when its
# report says every test passed, whatever wine's own end of the process did after it.
#
# Why: wine (8.0) now and then kills a test program with SIGSEGV as it exits, after every
# test passed and its results were printed. Cores of such ends show two threads: the main
# thread in NtTerminateProcess (ExitProcess, which ends the process's other threads), and
# a thread wine itself was still starting, inside its first wine server call before it
# has a thread block: wine's handler of the end signal faults there, and its fault
# handler faults again looking for the missing thread block, so the kernel ends the
# process. The test programs start no threads of their own in those cases (an archive
# test and request attribution tests: 5 of about 11,900 runs of the stress-labelled tests,
# six at once beside stress-ng), and the crash is in wine's code, after ours has ended.
#
# So every such run writes GoogleTest's XML report to a scratch file, and the result is:
# - the report missing (the program ended before its tests did: a crash of our code in a
#   test, or a lost wine server) or counting a failure: failed, whatever the status;
# - otherwise the program's status, except that a death by SIGSEGV passes with a note.
#   A fault of our own code is a Windows exception under wine, which ends the process
#   through wine's exception handling, never by a Unix signal.
wine=$1
shift
gtest_run=false
for argument in "$@"; do
  case $argument in
    --gtest_filter=*) gtest_run=true ;;
    --gtest_list_tests) gtest_run=false; break ;;
  esac
done
if [ "$gtest_run" = false ] || [ -n "${GTEST_OUTPUT:-}" ]; then
  exec "$wine" "$@"
fi
report=$(mktemp --suffix=.xml)
trap 'rm -f "$report"' EXIT
# wine sees the Linux file system as drive Z:.
GTEST_OUTPUT="xml:Z:$report" "$wine" "$@"
status=$?
# The report's root element: <testsuites tests="1" failures="0" disabled="0" errors="0" ...>
root=$(grep -m1 '<testsuites ' "$report" 2>/dev/null)
case $root in
  *' failures="0" '*' errors="0" '*) ;;
  '')
    echo "wine_test_run: $1 wrote no test report (it ended before its tests did), status $status" >&2
    [ "$status" -ne 0 ] && exit "$status"
    exit 1
    ;;
  *)
    [ "$status" -ne 0 ] && exit "$status"
    exit 1
    ;;
esac
if [ "$status" -eq 139 ]; then
  echo "wine_test_run: every test passed and was reported; wine's end of the process then" \
       "died of SIGSEGV (a thread wine was still starting at ExitProcess; see" \
       "cmake/wine_test_run.sh)" >&2
  exit 0
fi
exit "$status"
