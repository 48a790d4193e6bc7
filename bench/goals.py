#!/usr/bin/env python3
"""Reads result files written by bench/drive.sh and prints, as a Markdown table, each goal of the
drive's benchmark against every run (one column per file). A time ratio is "ours / the other's"
(lower is better); speed ratios are "ours / the other's" (higher is better). For the rows the
peers script times more than once, the goal is judged on the ratio of the medians and the range
of the ratios within each repeat is shown beside it.

usage: bench/goals.py RESULT.md [RESULT.md ...]
"""

import re
import statistics
import sys


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def parse(path):
    text = open(path, encoding="utf-8").read()
    run = {"name": path, "raw": {}, "w5": {}, "rss": {}, "conn": {}}
    where = "disk"
    m = re.search(r"^Commit (\w+)", text, re.M)
    run["commit"] = m.group(1) if m else "?"
    m = re.search(r"load average \(1, 5, 15 min\) before the peers: ([\d. ]+); after: ([\d. ]+)", text)
    run["load"] = f"{m.group(1).strip()} / {m.group(2).strip()}" if m else ""
    header = None
    for line in text.splitlines():
        if line.startswith("| Config |"):
            header = cells(line)
            continue
        if header and re.match(r"^\| [abcd] \|", line):
            row = cells(line)
            run["raw"][row[0]] = {h: [float(v) for v in c.split()] for h, c in zip(header[1:], row[1:])}
        m = re.match(r"^\| W5 at (\d+) files: .*\| ([\d.]+) s / ([\d.]+) s / ([\d.]+) ms", line)
        if m:
            run["w5"][int(m.group(1))] = (float(m.group(2)), float(m.group(3)), float(m.group(4)))
        m = re.match(r"^\| resident set after listing (\d+) entries \(VmRSS\) \| (\d+) MB", line)
        if m:
            run["rss"][int(m.group(1))] = int(m.group(2))
        m = re.match(r"^\| resident set once the listings were stale for (\d+) min, not looked at \| (\d+) MB", line)
        if m:
            run["rss"]["stale"] = int(m.group(2))
        if line.startswith("Files in memory"):
            where = "memory"
        m = re.match(r"^(download|upload)\s+connector\s+([\d.]+) MiB/s\s+curl\s+([\d.]+) MiB/s", line)
        if m:
            run["conn"][(m.group(1), where)] = float(m.group(2)) / float(m.group(3))
        m = re.match(r"^\| time to first byte, cold 1 GiB read \| ([\d.]+) s", line)
        if m:
            run["ttfb"] = float(m.group(1))
    return run


def per_repeat(run, column, num, den, invert=False):
    """The ratio num/den of the medians of a raw column, and the ratios within each repeat (the
    peers script runs every configuration once per repeat); None when missing."""
    raw = run["raw"]
    if num not in raw or den not in raw or column not in raw[num]:
        return None

    def ratio(n, d):
        return d / n if invert else n / d
    pairs = [(n, d) for n, d in zip(raw[num][column], raw[den][column]) if n > 0 and d > 0]
    if not pairs:
        return None
    return ratio(statistics.median(raw[num][column]), statistics.median(raw[den][column])), \
        [ratio(n, d) for n, d in pairs]


def fmt(ratios, goal, lower_is_better):
    """Met on the ratio of the medians, as the run's own table gives it; the repeats' range beside."""
    if not ratios:
        return "not run"
    med, values = ratios
    ok = med <= goal if lower_is_better else med >= goal
    spread = "" if len(values) == 1 else f" (repeats {min(values):.2f}-{max(values):.2f})"
    return f"{med:.2f}x{spread} {'met' if ok else 'missed'}"


def one(value, goal, lower_is_better, unit="x"):
    if value is None:
        return "not run"
    ok = value <= goal if lower_is_better else value >= goal
    return f"{value:.2f}{unit} {'met' if ok else 'missed'}" if unit == "x" else \
        f"{value:g} {unit} {'met' if ok else 'missed'}"


def main(paths):
    runs = [parse(p) for p in paths]
    rows = []

    def add(label, fn):
        rows.append((label, [fn(r) for r in runs]))

    add("W4 `ls -l` 10k warm: time, ours / WebDAV peer (<= 0.5)",
        lambda r: fmt(per_repeat(r, "W4 warm s", "d", "c"), 0.5, True))
    add("W4 `ls -l` 10k cold: time, ours / WebDAV peer (<= 1.0)",
        lambda r: fmt(per_repeat(r, "W4 cold s", "d", "c"), 1.0, True))
    add("W3 dd phase 1 GiB: time, ours / pass-through (<= 1.3)",
        lambda r: fmt(per_repeat(r, "W3 MB/s", "d", "b", invert=True), 1.3, True))

    def w5_peer(r):
        if 5000 not in r["w5"] or "c" not in r["raw"]:
            return "not run"
        peer1000 = statistics.median(r["raw"]["c"]["W5 to backing s"])
        # The peers script makes 1,000 files; its time at 5,000 is taken as five times that.
        return one(r["w5"][5000][1] / (5 * peer1000), 0.1, True)
    add("W5 5,000 files to the server: ours / (5 x WebDAV peer's 1,000) (<= 0.1)", w5_peer)
    add("W5 time per file on the server, 5,000 / 1,000 (<= 1.3)",
        lambda r: one(r["w5"][5000][2] / r["w5"][1000][2], 1.3, True)
        if 5000 in r["w5"] and 1000 in r["w5"] else "not run")
    add("RSS after 300,000 entries (<= 200 MB)",
        lambda r: one(r["rss"].get(300000), 200, True, "MB") if 300000 in r["rss"] else "not run")
    add("RSS after 10 min stale (<= 120 MB)",
        lambda r: one(r["rss"].get("stale"), 120, True, "MB") if "stale" in r["rss"] else "not run")
    add("W6 randread IOPS, ours / plain folder (>= 0.8)",
        lambda r: fmt(per_repeat(r, "W6 IOPS", "d", "a"), 0.8, False))
    add("W2 warm re-read, ours / pass-through (held: >= 1)",
        lambda r: fmt(per_repeat(r, "W2", "d", "b"), 1.0, False))
    for where in ("disk", "memory"):
        for way in ("download", "upload"):
            add(f"Connector / curl, {way}, files on the {where} (>= 0.8)" if where == "disk" else
                f"Connector / curl, {way}, files in memory (>= 0.8)",
                lambda r, k=(way, where): one(r["conn"].get(k), 0.8, False) if k in r["conn"] else "not run")

    print("| Goal | " + " | ".join(f"run {i + 1} ({r['commit']})" for i, r in enumerate(runs)) + " |")
    print("|---|" + "---|" * len(runs))
    for label, values in rows:
        print(f"| {label} | " + " | ".join(values) + " |")
    loads = [r["load"] for r in runs if r["load"]]
    if loads:
        print()
        print("Load average (1, 5, 15 min) before / after the peers: " + "; ".join(loads) + ".")


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) > 1 else 2)
    main(sys.argv[1:])
