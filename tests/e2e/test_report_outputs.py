#!/usr/bin/env python3
"""`jobcost report` and `timecost report` as a user runs them: CSV, PDF and
the exit status.

On copies of the example sets and on a generated set (made with dbutil
import):
- CSV, read with Python's csv module, for every report: the detail rows are
  the records the printed report lists, in its order; each group's total row
  is the sum of its detail rows to the penny, and the grand total the sum of
  them all; the printed totals agree wherever they fit their columns.
- PDF, for every report: pdfinfo gives one page for each printer page and the
  paper's size, pdffonts the monospace font embedded, and pdftotext each
  page's text (placed at the font's own pitch) as the report's page; the
  metadata carries the report's title and the program.
- Exit status 2 for bad arguments, 1 with one line on standard error for a
  missing table, a table another program holds locked (after --wait), and
  output that cannot be written (a full disk: the file named with -o is left
  as it was).

Usage: test_report_outputs.py <jobcost> <timecost> <dbutil> <example folder>
"""
import csv
import fcntl
import io
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
from decimal import Decimal

JOBCOST, TIMECOST, DBUTIL, EXAMPLE = sys.argv[1:5]
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what)


def run(program, args, cwd, **kw):
    return subprocess.run([program, "report"] + args, cwd=cwd, capture_output=True, **kw)


def text_of(program, name, cwd, extra=()):
    r = run(program, [name, "--page-lines", "20"] + list(extra), cwd)
    assert r.returncode == 0, (name, r.stderr)
    return r.stdout.decode("utf-8").replace("\r", "")


def untimed(text):
    """The report with its header's time of day masked: two runs a moment
    apart may fall in different seconds."""
    return re.sub(r"\d\d:\d\d:\d\d", "hh:mm:ss", text)


def csv_of(program, name, cwd, extra=()):
    r = run(program, [name, "--format", "csv", "--page-lines", "20"] + list(extra), cwd)
    assert r.returncode == 0, (name, r.stderr)
    check(r.stdout.count(b"\r\n") == r.stdout.count(b"\n"), f"{name}: CSV lines end in CRLF")
    return list(csv.DictReader(io.StringIO(r.stdout.decode("utf-8"), newline="")))


def money(s):
    return Decimal(s) if s != "" else Decimal(0)


def sums(rows, columns):
    return {c: sum((money(r[c]) for r in rows), Decimal(0)) for c in columns}


def printed_numbers(line, starts, width):
    """The numbers printed at the given 1-based columns; None where the
    column holds asterisks (too wide)."""
    out = []
    for s in starts:
        field = line[s:s + width].strip()
        out.append(None if "*" in field or field == "" else Decimal(field))
    return out


def agree(printed, exact, decimals):
    """A printed figure agrees with the exact one rounded to its decimals."""
    return printed is None or abs(printed - exact) <= Decimal(5) / Decimal(10) ** (decimals + 1)


# ---------------------------------------------------------------- jobcost

J_AMOUNTS = ["cost_est", "sales_est", "est_net", "net_cost", "net_sale", "actual_net", "variance"]
DETAIL_LINE = re.compile(r"^ (.{6}) (\d\d/\d\d/\d\d) ")


def check_jobcost_analysis(name, group, cwd, extra=()):
    text = text_of(JOBCOST, name, cwd, extra)
    rows = csv_of(JOBCOST, name, cwd, extra)
    lines = text.replace("\f", "").split("\n")
    printed_refs = [m.group(1).strip() for m in map(DETAIL_LINE.match, lines) if m]
    details = [r for r in rows if r["kind"] == "detail"]
    check([r["ref"] for r in details] == printed_refs, f"{name}: detail rows are the lines")
    totals = [r for r in rows if r["kind"] == "group_total"]
    groups = []
    for r in details:
        if not groups or groups[-1] != r[group]:
            groups.append(r[group])
    check([t[group] for t in totals] == groups or (not details and len(totals) == 1),
          f"{name}: one total row a group")
    for t in totals:
        mine = sums([r for r in details if r[group] == t[group]], J_AMOUNTS)
        check(all(money(t[c]) == mine[c] for c in J_AMOUNTS), f"{name}: group {t[group]} sums")
    grand = [r for r in rows if r["kind"] == "grand_total"]
    check(len(grand) == 1, f"{name}: one grand total")
    everything = sums(details, J_AMOUNTS)
    check(all(money(grand[0][c]) == everything[c] for c in J_AMOUNTS), f"{name}: grand sums")
    # The printed "Totals" lines (2 decimals) and "Grand Totals" (0).
    printed = [l for l in lines if l.startswith(" Totals")]
    check(len(printed) == len(totals), f"{name}: as many printed totals")
    cols = [21, 30, 40, 50, 59, 69]
    names = ["cost_est", "sales_est", "est_net", "net_cost", "net_sale", "actual_net"]
    for line, t in zip(printed, totals):
        for p, c in zip(printed_numbers(line, cols, 9), names):
            check(agree(p, money(t[c]), 2), f"{name}: printed {c} of group {t[group]}")
    g = [l for l in lines if l.startswith(" Grand Totals")][0]
    for p, c in zip(printed_numbers(g, cols, 9), names):
        check(agree(p, money(grand[0][c]), 0), f"{name}: printed grand {c}")
    return len(details)


def check_jobcost_summary(name, group, cwd, extra=()):
    text = text_of(JOBCOST, name, cwd, extra)
    rows = csv_of(JOBCOST, name, cwd, extra)
    groups = [r for r in rows if r["kind"] == "group_total"]
    grand = [r for r in rows if r["kind"] == "grand_total"]
    check(len(grand) == 1, f"{name}: one grand total")
    everything = sums(groups, J_AMOUNTS)
    check(all(money(grand[0][c]) == everything[c] for c in J_AMOUNTS), f"{name}: grand sums")
    lines = text.replace("\f", "").split("\n")
    # Summary lines: a number (or "Not found") from column 1 and six
    # whole-unit figures from column 22.
    printed = [l for l in lines if len(l) > 28 and (re.match(r"^ [ \d-]{3}\d ", l) or
                                                    l.startswith("  Not found"))]
    check(len(printed) == len(groups), f"{name}: a row for each summary line")
    cols = [22, 31, 40, 49, 58, 67]
    for line, r in zip(printed, groups):
        if "Not found" not in line:
            check(line[1:5].strip() == r[group], f"{name}: group {r[group]} in its line")
        for p, c in zip(printed_numbers(line, cols, 8), J_AMOUNTS):
            check(agree(p, money(r[c]), 0), f"{name}: printed {c} of {r[group]}")
    return len(groups)


def check_jobcost_listings(cwd):
    text = text_of(JOBCOST, "names", cwd).replace("\f", "").split("\n")
    rows = csv_of(JOBCOST, "names", cwd)
    printed = [l[5:25].rstrip() for l in text[8:] if len(l) > 30]
    check([r["name"] for r in rows] == printed, "names: a row for each listed name")
    rows = csv_of(JOBCOST, "names-by-number", cwd)
    check([r["order"] for r in rows] == ["project"] * (len(rows) // 3) + ["cost"] *
          (len(rows) // 3) + ["supplier"] * (len(rows) // 3), "names-by-number: three sections")
    text = text_of(JOBCOST, "transactions", cwd).replace("\f", "").split("\n")
    rows = csv_of(JOBCOST, "transactions", cwd)
    printed = [l[1:7].strip() for l in text if re.match(r"^ .{6} +-?\d+ \d\d/\d\d/\d\d", l)]
    check([r["ref"] for r in rows] == printed, "transactions: a row for each listed record")
    check(all(re.fullmatch(r"\d{4}-\d\d-\d\d", r["date"]) for r in rows),
          "transactions: ISO dates")


def check_budget(cwd):
    rows = csv_of(JOBCOST, "budget", cwd)
    groups = [r for r in rows if r["kind"] == "group_total"]
    grand = [r for r in rows if r["kind"] == "grand_total"][0]
    cols = ["sales_est", "net_sale", "cost_est", "net_cost", "est_net", "actual_net", "variance"]
    everything = sums(groups, cols)
    check(all(money(grand[c]) == everything[c] for c in cols), "budget: grand sums")
    # The summary's projects and figures, by another walk of the same data.
    summary = [r for r in csv_of(JOBCOST, "project-summary", cwd) if r["kind"] == "group_total"]
    summary = [r for r in summary if r["project"] != "0"]
    check([r["project"] for r in groups] == [r["project"] for r in summary] and
          all(money(b["net_cost"]) == money(s["net_cost"]) and
              money(b["variance"]) == money(s["variance"]) for b, s in zip(groups, summary)),
          "budget: the projects and figures of the project summary")
    for r in groups:
        over = money(r["net_cost"]) > money(r["cost_est"])
        check((r["over"] == "yes") == over, f"budget: project {r['project']} marked as over")
    text = text_of(JOBCOST, "budget", cwd)
    pdf = os.path.join(cwd, "budget.pdf")
    r = run(JOBCOST, ["budget", "--page-lines", "20", "-o", pdf], cwd)
    pages = [p for p in text.split("\f") if p.strip()]
    info = pdf_info(pdf)
    check(r.returncode == 0 and int(info.get("Pages", 0)) == len(pages) + 1,
          "budget: the text's pages and a page of chart")
    got = pdf_pages_text(pdf)
    check(all(normal(a) == b for a, b in zip(pages, got)), "budget: the PDF's pages read as the text")
    last = str(len(pages) + 1)
    chart = subprocess.run(["pdftotext", "-f", last, "-l", last, pdf, "-"], capture_output=True,
                           text=True).stdout
    check("Estimated against actual cost by project" in chart and
          all(r["project"] in chart for r in groups) and ("OVER" in chart) ==
          any(r["over"] == "yes" for r in groups), "budget: the chart names every project")


# ---------------------------------------------------------------- timecost

T_SUMS = ["hours", "cost", "recharge"]


def check_timecost_analysis(name, group, cwd, extra=()):
    text = text_of(TIMECOST, name, cwd, extra).replace("\f", "").split("\n")
    rows = csv_of(TIMECOST, name, cwd, extra)
    printed_refs = [m.group(1).strip() for m in map(DETAIL_LINE.match, text) if m]
    details = [r for r in rows if r["kind"] == "detail"]
    check([r["ref"] for r in details] == printed_refs, f"{name}: detail rows are the lines")
    totals = [r for r in rows if r["kind"] == "group_total"]
    for t in totals:
        mine = sums([r for r in details if r[group] == t[group]], T_SUMS)
        check(all(money(t[c]) == mine[c] for c in T_SUMS), f"{name}: group {t[group]} sums")
    grand = [r for r in rows if r["kind"] == "grand_total"][0]
    everything = sums(details, T_SUMS)
    check(all(money(grand[c]) == everything[c] for c in T_SUMS), f"{name}: grand sums")
    printed = [l for l in text if l.startswith(" Totals")]
    check(len(printed) == len(totals), f"{name}: as many printed totals")
    for line, t in zip(printed, totals):
        hours, = printed_numbers(line, [30], 6)
        check(agree(hours, money(t["hours"]), 0), f"{name}: printed hours of {t[group]}")
        cost, = printed_numbers(line, [37], 8)
        check(agree(cost, money(t["cost"]), 2), f"{name}: printed cost of {t[group]}")
    return len(details)


def check_timecost_summary(name, group, cwd, extra=()):
    rows = csv_of(TIMECOST, name, cwd, extra)
    groups = [r for r in rows if r["kind"] == "group_total"]
    grand = [r for r in rows if r["kind"] == "grand_total"][0]
    everything = sums(groups, T_SUMS)
    check(all(money(grand[c]) == everything[c] for c in T_SUMS), f"{name}: grand sums")
    text = text_of(TIMECOST, name, cwd, extra).replace("\f", "").split("\n")
    # Group lines: the number from column 2, the figures from column 7.
    printed = [l for l in text if len(l) > 12 and l[2:6].strip().isdigit() and l[1] == " "]
    check(len(printed) == len(groups), f"{name}: a row for each group line")
    for line, r in zip(printed, groups):
        check(line[1:6].strip() == r[group], f"{name}: group {r[group]} in its line")
        hours, = printed_numbers(line, [7], 6)
        check(agree(hours, money(r["hours"]), 0), f"{name}: printed hours of {r[group]}")
    return len(groups)


# ---------------------------------------------------------------- PDF

def pdf_pages_text(path):
    """Each page's text, placed at the pitch of the page's own font."""
    bbox = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True,
                          text=True).stdout
    pages = []
    for n, page in enumerate(bbox.split("<page ")[1:], start=1):
        words = re.findall(r'xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" '
                           r'yMax="[\d.]+">([^<]*)</word>', page)
        if not words:
            pages.append([])
            continue
        x0, x1, w = max(words, key=lambda t: len(t[2]))
        pitch = (float(x1) - float(x0)) / len(w.replace("&amp;", "&"))
        out = subprocess.run(["pdftotext", "-fixed", f"{pitch:.4f}", "-f", str(n), "-l", str(n),
                              path, "-"], capture_output=True, text=True).stdout
        pages.append(normal(out.replace("\f", "")))
    return pages


def normal(page):
    """A page's lines without trailing blanks, blank lines at either end or
    the left margin common to all; the header's time of day masked (the text
    and the PDF are made a moment apart)."""
    page = re.sub(r"\d\d:\d\d:\d\d", "hh:mm:ss", page)
    lines = [l.rstrip() for l in page.split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    indent = min([len(l) - len(l.lstrip(" ")) for l in lines if l] or [0])
    return [l[indent:] for l in lines]


def pdf_info(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    return dict(re.findall(r"^([^:]+):\s*(.*)$", out, re.M))


def check_pdf(program, name, cwd, extra=(), paper=None):
    text = text_of(program, name, cwd, extra)
    pdf = os.path.join(cwd, name + ".pdf")
    args = [name, "--page-lines", "20", "-o", pdf] + list(extra)
    if paper:
        args += ["--paper", paper]
    r = run(program, args, cwd)
    check(r.returncode == 0 and r.stdout == b"", f"{name}: PDF written to its file")
    pages = text.split("\f")
    if pages and not pages[-1].strip():
        pages.pop()
    info = pdf_info(pdf)
    check(int(info.get("Pages", 0)) == len(pages), f"{name}: a PDF page for each printer page")
    size = info.get("Page size", "")
    if paper == "letter":
        check(size.startswith(("612 x 792", "792 x 612")), f"{name}: Letter paper ({size})")
    else:
        check(size.startswith(("595.28 x 841.89", "841.89 x 595.28")), f"{name}: A4 ({size})")
    title = [l for l in pages[0].split("\n") if l.strip()][3].strip()
    check(info.get("Title") == title, f"{name}: the title in the metadata")
    check(info.get("Author") == os.path.basename(program), f"{name}: the program as author")
    fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True).stdout
    font_lines = fonts.split("\n")[2:]
    check(any("DejaVuSansMono" in l and l.split()[-5] == "yes" for l in font_lines if l),
          f"{name}: the monospace font embedded")
    got = pdf_pages_text(pdf)
    for i, (want, have) in enumerate(zip(pages, got)):
        if normal(want) != have:
            check(False, f"{name}: page {i + 1} of the PDF reads as the report's")
            break


# ---------------------------------------------------------------- data

def copy_set(program, into):
    os.makedirs(into)
    src = os.path.join(EXAMPLE, program)
    for f in os.listdir(src):
        shutil.copy(os.path.join(src, f), into)


def generated_jobcost(into):
    """The example set's names and options with 600 transactions of its own:
    projects without names, number 0, a credit-heavy project, amounts too
    wide for the printed columns."""
    copy_set("jobcost", into)
    rnd = random.Random(19)
    path = os.path.join(into, "gen.csv")
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["REF", "PROJ_NO", "DATE", "SALES_EST", "ACT_SALE", "ADJ_SALE", "COST_EST",
                    "ACT_COST", "ADJ_COST", "COST_NO", "SUPP_NO"])
        for i in range(600):
            amounts = [f"{rnd.randint(-50000, 3000000) / 100:.2f}" for _ in range(6)]
            if i == 5:
                amounts[1] = "99999.99"
            w.writerow([f"Q{i:05d}", rnd.choice([0, 101, 102, 103, 104, 150, 151, 999]),
                        f"2026{rnd.randint(1, 12):02d}{rnd.randint(1, 28):02d}"] + amounts +
                       [rnd.choice([0, 4000, 5000, 5100, 7777]), rnd.choice([0, 201, 202, 299])])
    r = subprocess.run([DBUTIL, "import", "WIP1", "gen.csv", "WIP2", "WIP3", "WIP4", "WIP5",
                        "--replace"], cwd=into, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


def generated_timecost(into):
    copy_set("timecost", into)
    rnd = random.Random(24)
    path = os.path.join(into, "gen.csv")
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["REF", "DATE", "PROJ_NO", "EMPLOYEE", "TIME", "COST", "RECHARGE"])
        for i in range(500):
            hours = rnd.randint(25, 1000) / 100
            w.writerow([f"T{i:05d}", f"2026{rnd.randint(1, 12):02d}{rnd.randint(1, 28):02d}",
                        rnd.choice([0, 103, 104, 105, 150, 999]), rnd.choice([0, 1, 2, 3, 9]),
                        f"{hours:.2f}", f"{hours * 21.37:.2f}", f"{hours * 47.5:.2f}"])
    r = subprocess.run([DBUTIL, "import", "TIME2", "gen.csv", "TIM2", "TIM3", "--replace"],
                       cwd=into, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


# ---------------------------------------------------------------- failures

def check_failures(work):
    folder = os.path.join(work, "fail")
    copy_set("jobcost", folder)
    for args, what in [(["nosuch"], "an unknown report"), ([], "no report"),
                       (["names", "--from", "1"], "a range for a listing"),
                       (["project-summary", "--from", "x"], "a range that is no number"),
                       (["project-summary", "--format", "doc"], "an unknown format"),
                       (["project-summary", "--encoding", "latin1"], "an unknown encoding"),
                       (["project-summary", "--bogus"], "an unknown option"),
                       (["project-summary", "--over", "5"], "--over outside the budget")]:
        r = run(JOBCOST, args, folder)
        check(r.returncode == 2 and r.stdout == b"" and r.stderr.count(b"\n") == 2,
              f"exit 2 for {what}: {r.returncode} {r.stderr!r}")

    # Output that cannot be written: a full disk, and a file that keeps its
    # old contents.
    with open("/dev/full", "wb") as full:
        r = subprocess.run([JOBCOST, "report", "transactions"], cwd=folder, stdout=full,
                           stderr=subprocess.PIPE)
    check(r.returncode == 1 and b"No space left on device" in r.stderr and
          r.stderr.count(b"\n") == 1, f"exit 1 on a full disk: {r.stderr!r}")
    # -o naming what is not a plain file is written through, never replaced:
    # a pipe (as /dev/full or /dev/stdout would be) stays a pipe and gets the
    # report, a link stays a link and its file gets it.
    expected = text_of(JOBCOST, "names", folder)
    fifo = os.path.join(folder, "pipe")
    os.mkfifo(fifo)
    reader = subprocess.Popen(["timeout", "20", "cat", fifo], stdout=subprocess.PIPE)
    r = run(JOBCOST, ["names", "--page-lines", "20", "-o", fifo], folder, timeout=60)
    got = reader.communicate(timeout=60)[0].decode("utf-8").replace("\r", "")
    check(r.returncode == 0 and untimed(got) == untimed(expected) and
          os.path.exists(fifo) and stat.S_ISFIFO(os.lstat(fifo).st_mode),
          f"-o a pipe: written through it, left a pipe: {r.returncode} {r.stderr!r}")
    target = os.path.join(folder, "target.txt")
    link = os.path.join(folder, "link.txt")
    with open(target, "w") as f:
        f.write("old")
    os.chmod(target, 0o600)
    os.symlink("target.txt", link)
    r = run(JOBCOST, ["names", "--page-lines", "20", "-o", link], folder)
    check(r.returncode == 0 and os.path.islink(link) and
          untimed(open(target, newline="").read().replace("\r", "")) == untimed(expected) and
          stat.S_IMODE(os.stat(target).st_mode) == 0o600,
          f"-o a link: the link kept, its file written, its mode kept: {r.returncode} {r.stderr!r}")
    # A missing table is named.
    os.remove(os.path.join(folder, "NAMES4.DBF"))
    keep = os.path.join(folder, "keep.txt")
    with open(keep, "w") as f:
        f.write("old")
    r = run(JOBCOST, ["names", "-o", keep], folder)
    check(r.returncode == 1 and b"NAMES4" in r.stderr and r.stderr.count(b"\n") == 1,
          f"exit 1 naming a missing table: {r.stderr!r}")
    check(open(keep).read() == "old", "a failed report leaves its -o file as it was")
    check(sorted(os.listdir(folder)) == sorted(set(os.listdir(folder))) and
          not [f for f in os.listdir(folder) if f.startswith("keep.txt.")],
          "no temporary file left behind")

    # A table another program holds locked: given up after --wait, named.
    folder = os.path.join(work, "locked")
    copy_set("jobcost", folder)
    fd = os.open(os.path.join(folder, "WIP1.DBF"), os.O_RDWR)
    fcntl.lockf(fd, fcntl.LOCK_EX, 1000000000, 1000000000)
    try:
        r = run(JOBCOST, ["project-summary", "--wait", "1"], folder, timeout=60)
        check(r.returncode == 1 and b"WIP1" in r.stderr and b"locked" in r.stderr and
              r.stderr.count(b"\n") == 1, f"exit 1 naming a locked table: {r.stderr!r}")
    finally:
        os.close(fd)
    r = run(JOBCOST, ["--list"], folder)
    check(r.returncode == 0 and r.stdout.decode().split("\n")[0] ==
          "project-analysis   Work in Progress Analysis", f"--list: {r.stdout!r}")


def main():
    for tool in ("pdftotext", "pdfinfo", "pdffonts"):
        if not shutil.which(tool):
            print(f"{tool} (poppler-utils) is missing")
            return 77
    work = tempfile.mkdtemp(prefix="report-outputs-")
    try:
        sets = [("example", copy_set), ("generated", None)]
        for kind, _ in sets:
            j = os.path.join(work, kind, "jobcost")
            t = os.path.join(work, kind, "timecost")
            if kind == "example":
                copy_set("jobcost", j)
                copy_set("timecost", t)
            else:
                generated_jobcost(j)
                generated_timecost(t)
            ranges = [(), ("--from", "102", "--to", "151")]
            for extra in ranges:
                n = check_jobcost_analysis("project-analysis", "project", j, extra)
                check(n > 0, f"{kind}: the project analysis lists records")
                check_jobcost_analysis("cost-analysis", "cost", j, extra)
                check_jobcost_analysis("supplier-analysis", "supplier", j, extra)
                check_jobcost_summary("project-summary", "project", j, extra)
                check_jobcost_summary("cost-summary", "cost", j, extra)
                check_jobcost_summary("supplier-summary", "supplier", j, extra)
            check_jobcost_listings(j)
            check_budget(j)
            for projects, employees in [((), ()), (("--from", "104", "--to", "105"),
                                                   ("--from", "2", "--to", "3"))]:
                check(check_timecost_analysis("project-analysis", "project", t, projects) > 0,
                      f"{kind}: the timesheet analysis lists records")
                check(check_timecost_analysis("employee-analysis", "employee", t, employees) > 0,
                      f"{kind}: the employee analysis lists records")
                check_timecost_summary("project-summary", "project", t, projects)
                check_timecost_summary("employee-summary", "employee", t, employees)
            rows = csv_of(TIMECOST, "names", t)
            check(len(rows) > 0 and all(r["kind"] == "detail" for r in rows), "employee listing")
            if kind == "example":
                for name in ["project-analysis", "project-summary", "cost-analysis",
                             "cost-summary", "supplier-analysis", "supplier-summary", "names",
                             "names-by-number", "transactions"]:
                    check_pdf(JOBCOST, name, j)
                for name in ["project-analysis", "project-summary", "employee-analysis",
                             "employee-summary", "names"]:
                    check_pdf(TIMECOST, name, t)
                check_pdf(JOBCOST, "project-summary", j, paper="letter")
        check_failures(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
