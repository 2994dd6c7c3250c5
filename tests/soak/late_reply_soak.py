#!/usr/bin/env python3
"""The late-reply soak: pollhost against instrument-sim with every fault of the simulator
(5 % each of checksum, silence, garbage, lower case and truncation; a quarter of the
replies late), on the static bank late_reply_bank.conf, one run per case, all at once, each
for SECONDS; then a table of what each delivered and how many values were wrong (not what
the bank holds for their request). Every case but the last must show 0 wrong; the last
(--reply-match off --settle 0) shows that the check would see wrong values.

    tests/soak/late_reply_soak.py BIN_DIR [SECONDS]      (./dev soak [SECONDS])

BIN_DIR holds pollhost and instrument-sim (build/m32/bin). Each pollhost is stopped with
SIGTERM after SECONDS and ends gracefully, its summary written."""
import json
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BANK = os.path.join(HERE, "late_reply_bank.conf")
TABLE = os.path.join(HERE, "late_reply_table.csv")
FAULTS = "checksum=0.05,silence=0.05,garbage=0.05,lowercase=0.05,truncate=0.05"

# (what the case is, the late fault's delay, pollhost's further options)
CASES = [
    ("late=150 --timeout 100", 150, ["--timeout", "100"]),
    ("late=190 --timeout 100", 190, ["--timeout", "100"]),
    ("late=1150 --timeout 1000", 1150, ["--timeout", "1000"]),
    ("late=250 --timeout 100", 250, ["--timeout", "100"]),
    ("late=250 --timeout 100 --settle 100", 250, ["--timeout", "100", "--settle", "100"]),
    ("late=250 --timeout 100 --reply-match exact", 250,
     ["--timeout", "100", "--reply-match", "exact"]),
    ("late=1250 --timeout 1000", 1250, ["--timeout", "1000"]),
    ("late=250 --timeout 100 --reply-match off --settle 0 (sensitivity)", 250,
     ["--timeout", "100", "--reply-match", "off", "--settle", "0"]),
]


def true_values():
    """What the bank holds, by (device, code, channel) as the table asks for it."""
    held = {}
    with open(BANK) as bank:
        for line in bank:
            words = line.split("#", 1)[0].split()
            if len(words) == 4 and words[0] == "param":
                held[(int(words[1]), 300, int(words[2]))] = float(words[3])
            elif len(words) == 5 and words[0] == "value" and words[3] == "fixed":
                held[(int(words[1]), 500, int(words[2]))] = float(words[4])
    return held


def run_case(bin_dir, seconds, seed, delay, options, result):
    sim = subprocess.Popen(
        [os.path.join(bin_dir, "instrument-sim"), "--pty", "--static", "--config", BANK,
         "--seed", str(seed), "--fault", FAULTS + ",late=" + str(delay)],
        stdout=subprocess.PIPE, text=True)
    try:
        ready = sim.stdout.readline()  # "serving on /dev/pts/N"
        device = ready.split()[-1]
        host = subprocess.Popen(
            [os.path.join(bin_dir, "pollhost"), "--port", "1=" + device, "--channels", TABLE,
             "--json", "--cycles", "0"] + options,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        timer = threading.Timer(seconds, lambda: host.send_signal(signal.SIGTERM))
        timer.start()
        out, err = host.communicate()
        timer.cancel()
        result["status"] = host.returncode
        result["err"] = err
        result["events"] = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    finally:
        sim.terminate()
        sim.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600
    held = true_values()
    results = [dict() for _ in CASES]
    threads = [threading.Thread(target=run_case,
                                args=(bin_dir, seconds, 11 + i, delay, options, results[i]))
               for i, (_, delay, options) in enumerate(CASES)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    print("%d s per case, all at once\n" % seconds)
    print("| case | values | wrong | failures | time-outs | discarded | settle window (ms) |")
    print("|---|---|---|---|---|---|---|")
    failed = False
    for (name, _, _), result in zip(CASES, results):
        events = result.get("events", [])
        summary = next((e for e in reversed(events) if e.get("event") == "summary"), None)
        values = wrong = 0
        for event in events:
            if event.get("event") != "data":
                continue
            for value in event["values"]:
                values += 1
                key = (value["device"], value["code"], value["channel"])
                if held.get(key) != value["value"]:
                    wrong += 1
        if summary is None or result.get("status") != 0:
            print("| %s | pollhost ended with status %s, no summary: %s |" %
                  (name, result.get("status"), result.get("err", "").strip()[-200:]))
            failed = True
            continue
        port = summary["ports"][0]
        print("| %s | %d | %d | %d | %d | %d | %s |" %
              (name, values, wrong, summary["failures"], summary["timeouts"],
               summary["discarded_frames"], port.get("settle_window", "-")))
        sensitivity = name.endswith("(sensitivity)")
        failed = failed or (wrong == 0) == sensitivity
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
