#!/usr/bin/env python3
"""The entry script as a person and a script use it: `./dev run --json` gives standard
output that is pollhost's JSON lines alone (the build's progress goes to standard error),
each line read on its own as a JSON object; an unknown command is named and refused.

Usage: dev_run_test.py ROOT (the directory of ./dev)."""
import json
import os
import subprocess
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def dev(root, *arguments):
    return subprocess.run([os.path.join(root, "dev"), *arguments], cwd=root,
                          capture_output=True, text=True, timeout=1200)


def main(root):
    run = dev(root, "run", "--json", "--cycles", "2", "--interval", "0")
    check(run.returncode == 0, "./dev run exited with %d: %s" % (run.returncode, run.stderr))
    events = []
    for number, line in enumerate(run.stdout.splitlines(), start=1):
        try:
            event = json.loads(line)
        except ValueError:
            check(False, "line %d of standard output is no JSON: %r" % (number, line))
            continue
        check(isinstance(event, dict) and "event" in event,
              "line %d is no event: %r" % (number, line))
        events.append(event)
    kinds = [event.get("event") for event in events if isinstance(event, dict)]
    check(kinds.count("cycle") == 2, "expected 2 cycle events, got %r" % kinds)
    check("data" in kinds and "error" in kinds, "expected data and error events: %r" % kinds)
    check(kinds[-1:] == ["summary"], "the last event is not the summary: %r" % kinds[-1:])

    unknown = dev(root, "frobnicate")
    check(unknown.returncode == 2, "./dev frobnicate exited with %d" % unknown.returncode)
    check(unknown.stdout == "", "./dev frobnicate wrote to standard output: %r" % unknown.stdout)
    check(unknown.stderr.startswith("dev: unknown command 'frobnicate'\n"),
          "./dev frobnicate did not name the command: %r" % unknown.stderr[:200])

    usage = dev(root, "help")
    check(usage.returncode == 0 and "./dev run" in usage.stdout,
          "./dev help did not show the usage: %r" % usage.stdout[:200])

    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1])
