#!/usr/bin/python3
# Writes people.xlsx and people.ods, the spreadsheets another program made that
# tests/lists reads: openpyxl writes the workbook (formulas without their
# values), LibreOffice converts it to .xlsx and .ods and stores each formula's
# value. The tests read only the committed files; run this to make them again:
#   apt-get install python3-openpyxl libreoffice-calc-nogui
#   cd tests/data/lists && ./make-people.py
import datetime, os, shutil, subprocess, tempfile
import openpyxl

wb = openpyxl.Workbook()
wb.active.title = "Read me"
wb.active["A1"] = "Guests are on the next sheet."
ws = wb.create_sheet("Guests")
ws.append(["Name", "Role", "Ticket", "Fee", "Arrives", "Total", "Phone"])
rows = {2: ("Ann Lee", "speaker", "007", 12.5, datetime.date(2026, 11, 30), 5551234),
        4: ("李雷", "staff", "0042", 1234.5, datetime.date(2026, 12, 1), 5559876),
        5: ("Bo Smith", "visitor", "00100", 0, datetime.date(2026, 12, 2), None)}  # row 3 stays empty
for r, (name, role, ticket, fee, arrives, phone) in rows.items():
    ws.cell(r, 1, name)
    ws.cell(r, 2, role)
    ws.cell(r, 3, ticket).number_format = "@"
    ws.cell(r, 4, fee).number_format = "#,##0.00"
    ws.cell(r, 5, arrives).number_format = "yyyy-mm-dd"
    ws.cell(r, 6, "=D%d*2" % r).number_format = "0.00"
    if phone is not None:
        ws.cell(r, 7, phone)

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as tmp:
    source = os.path.join(tmp, "people.xlsx")
    wb.save(source)
    out = os.path.join(tmp, "out")
    for kind in ("xlsx", "ods"):
        subprocess.run(["soffice", "--headless", "--convert-to", kind, "--outdir", out, source], check=True)
        shutil.copy(os.path.join(out, "people." + kind), os.path.join(here, "people." + kind))
