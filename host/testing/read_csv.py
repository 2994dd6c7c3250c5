#!/usr/bin/env python3
"""Reads a CSV file of pollhost with Python's own csv module, as a script would, and
prints its rows as one JSON array of objects (column name to text), for the end-to-end
test to compare with the run's JSON events.

Exit status 1 (with the reason on standard error) when the file is not RFC 4180 CSV as
pollhost writes it: a header row, CR LF after every row, quoting that the strict reader
takes, the same number of fields in every row."""
import csv
import json
import sys


def main(path):
    with open(path, "rb") as raw_file:
        raw = raw_file.read()
    if raw.count(b"\n") != raw.count(b"\r\n"):
        sys.exit("a row does not end in CR LF")
    with open(path, newline="", encoding="utf-8") as text:
        rows = list(csv.reader(text, strict=True))
    if not rows:
        sys.exit("no header row")
    header = rows[0]
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(header):
            sys.exit("row %d has %d fields, the header %d" % (number, len(row), len(header)))
    json.dump({"header": header, "rows": [dict(zip(header, row)) for row in rows[1:]]},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
