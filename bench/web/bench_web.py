#!/usr/bin/env python3
"""FAST at 1280 x 720 in headless Chromium against the native headless build.

Usage: bench_web.py BUILD-WEB NATIVE-BUILD [ROUNDS]. Each round runs the native game headless
(--stats), then the page twice: with its headless backend (no display, like the native run)
and on the canvas (with the copy into the page's picture). All run the same frames on the same number of threads (the
processor count: the pool sizes itself from it in both), and takes the median frame time
of each. The native figure is the wall-clock time between frame ends of an uncapped loop;
the page's is the time of each pass of its animation-frame loop, from its start to the end
of the frame. The rounds alternate, so that the machine's load falls on both alike; the
ratio of each round is reported with the median and quartiles over the rounds.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from browser import Browser  # noqa: E402
from test_web import serve, stop, STATUS  # noqa: E402

WEB, NATIVE = (os.path.abspath(p) for p in sys.argv[1:3])
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
FRAMES = 300
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def native(folder):
    out = subprocess.run([os.path.join(NATIVE, "skorrel"), "--headless", "--frames", str(FRAMES), "--stats",
                          "/1280x720"], cwd=folder, check=True, capture_output=True, text=True).stdout
    return float(re.search(r"median frame time FAST: ([0-9.]+) ms", out).group(1))


def web(browser, url, headless):
    browser.navigate(url + "?args=" + ("--headless+" if headless else "") + "/1280x720")
    if not browser.waitfor(f'typeof Module != "undefined" && Module.calledRun && {STATUS}.frames >= {FRAMES}', 120):
        raise RuntimeError("the page did not reach the frame count")
    return browser.evaluate(STATUS)["median"]["FAST"]


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def main():
    server, url = serve([sys.executable, os.path.join(ROOT, "scripts", "serve-web.py"), WEB, "--port", "0"])
    browser = Browser(1280, 800)
    rows = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            native(folder)  # the texture cache pictures, once
            web(browser, url, False)
            for _ in range(ROUNDS):
                n = native(folder)
                h = web(browser, url, True)
                w = web(browser, url, False)
                rows.append((n, h, w, h / n, w / n))
                print(f"native {n:.3f} ms, page headless {h:.3f} ms, page on the canvas {w:.3f} ms", flush=True)
    finally:
        browser.close()
        stop(server)
    for name, column in (("native ms", 0), ("page headless ms", 1), ("page on the canvas ms", 2),
                         ("page headless / native", 3), ("page on the canvas / native", 4)):
        low, mid, high = quartiles([r[column] for r in rows])
        print(f"{name}: median {mid:.3f}, quartiles {low:.3f} .. {high:.3f} over {len(rows)} rounds")


if __name__ == "__main__":
    main()
