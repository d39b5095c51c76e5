# Reads a talvorin-log export back with Python's own readers and prints each
# record's fields as hex of their UTF-8, separated by commas, one record a line.
# A workbook (openpyxl) comes as lines of its layout, then a line for each row
# of its first sheet: each cell as its type and the hex of its value.
import csv
import json
import re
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


# openpyxl hands a cell's inline text over as stored; a spreadsheet decodes its
# escapes _xHHHH_ from the left (_x005F_ is an underscore).
ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def shown_text(stored):
    return ESCAPE.sub(lambda found: chr(int(found.group(1), 16)), stored)


def cell_fields(cell):
    if cell.value is None:
        return "empty", ""
    if cell.data_type == "s":
        return "text", shown_text(cell.value)
    if cell.data_type == "d":
        return "date", cell.value.isoformat()
    return cell.data_type, str(cell.value)


def workbook(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    print("sheets", len(book.worksheets))
    sheet = book.worksheets[0]
    print("freeze", sheet.freeze_panes)
    print("filter", sheet.auto_filter.ref)
    print("bold", " ".join(str(int(bool(cell.font.b))) for cell in sheet[1]))
    print("widths", " ".join("%g" % sheet.column_dimensions[c].width for c in "ABCDE"))
    for row in sheet.iter_rows():
        cells = (cell_fields(cell) for cell in row)
        print("row", ",".join(kind + ":" + value.encode("utf-8").hex() for kind, value in cells))


if sys.argv[1] == "xlsx":
    workbook(sys.argv[2])
else:
    for row in rows(sys.argv[1], sys.argv[2]):
        print(",".join(field.encode("utf-8").hex() for field in row))
