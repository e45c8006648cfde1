#!/usr/bin/env python3
"""Prints one table of every figure in the Google Benchmark JSON files given: the rows are the
benchmark runs with an "ours_ms" counter (the convention is in bench/CMakeLists.txt)."""
import json
import sys


def goal_text(c, ours_ms):
    """The goal and whether this run meets it, or "" when the figure has none."""
    ratio = c.get("ratio")
    if "goal_ratio" in c and ratio is not None:
        return "<= %.2f x %s" % (c["goal_ratio"], "met" if ratio <= c["goal_ratio"] else "MISSED")
    if "goal_fps" in c:
        fps = 1000 / ours_ms if ours_ms > 0 else 0
        return ">= %g fps (%.0f) %s" % (c["goal_fps"], fps, "met" if fps >= c["goal_fps"] else "MISSED")
    if "goal_ms" in c:
        return "<= %g ms %s" % (c["goal_ms"], "met" if ours_ms <= c["goal_ms"] else "MISSED")
    return ""


def rows(paths):
    for path in paths:
        try:
            with open(path) as f:
                text = f.read()
            if not text.strip():
                continue  # the filter matched none of its benchmarks
            report = json.loads(text)
        except (OSError, ValueError) as e:
            print("bench summary: %s: %s" % (path, e), file=sys.stderr)
            continue
        for b in report.get("benchmarks", []):
            if "ours_ms" not in b or b.get("run_type") == "aggregate":
                continue
            ours = b["ours_ms"]
            label = b.get("label", "")
            ref = label[4:] if label.startswith("ref=") else ""
            if "ref_ms" in b:
                reference = "%s %.3f ms" % (ref or "reference", b["ref_ms"])
                ratio = "%.3f [%.3f, %.3f]" % (b["ratio"], b.get("ratio_q1", b["ratio"]), b.get("ratio_q3", b["ratio"]))
            else:
                reference, ratio = "", ""
            yield [b["name"], "%.3f ms" % ours, reference, ratio, goal_text(b, ours)]


def main():
    table = [["figure", "ours", "reference", "ratio (median [quartiles])", "goal"]] + list(rows(sys.argv[1:]))
    widths = [max(len(r[i]) for r in table) for i in range(len(table[0]))]
    print()
    print("== summary")
    for n, r in enumerate(table):
        print("  ".join(cell.ljust(w) for cell, w in zip(r, widths)).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main()
