# Reads a talvorin-log export back with Python's own readers and prints each
# record's fields as hex of their UTF-8, separated by commas, one record a line.
import csv
import json
import sys

KEYS = ["date", "customer", "item", "amount"]


def rows(form, path):
    # newline="" leaves the line ends to the csv module, as its manual asks.
    with open(path, newline="", encoding="utf-8") as export:
        if form == "csv":
            yield from csv.reader(export, strict=True)
            return
        for line in export:
            if not line.endswith("\n") or line.endswith("\r\n"):
                sys.exit("a JSON line must end with LF alone: " + repr(line))
            record = json.loads(line)
            if list(record) != KEYS:
                sys.exit("keys must be " + ",".join(KEYS) + ": " + line)
            yield [record[key] for key in KEYS]


for row in rows(sys.argv[1], sys.argv[2]):
    print(",".join(field.encode("utf-8").hex() for field in row))
