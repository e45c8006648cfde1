#!/usr/bin/env python3
"""The browser build end to end: build-web/ served on localhost with the isolation headers,
played in headless Chromium through the DevTools protocol.

Usage: test_web.py BUILD-WEB NATIVE-BUILD. The page must load without a console error and
be cross-origin isolated; after the start the canvas shows a lit duct with a dark far centre;
2 switches to CAST; a click locks the pointer and Esc releases it; after Enter the sound
plays (the AudioContext runs and the ring's play cursor moves); losing the focus pauses the
game, its sound and the pointer lock, and the focus brings them back; a reload starts from the
textures cached in IndexedDB. A scripted headless run in the page is compared with the
native headless run of the same script. Start-up times and the share of equal pixels are
printed.
"""
import base64
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402

WEB, NATIVE = (os.path.abspath(p) for p in sys.argv[1:3])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE_READY = 'typeof Module != "undefined" && (Module.firstFrame || document.getElementById("error").textContent)'
ERROR_SHOWN = 'document.getElementById("error") && document.getElementById("error").textContent'
STATUS = "JSON.parse(Module.UTF8ToString(Module._webstatus()))"
# A flight with a turn, a renderer change and a shot of a frame after them.
SCRIPT = ["2 mouse 30 -12", "6 key 0x39 down", "7 key 0x39 up", "12 mouse -20 8", "24 key 0x03 down",
          "25 key 0x03 up", "32 key 0x02 down", "33 key 0x02 up"]
SHOTFRAME = 40


def serve(command):
    """Starts a web server and gives it with the address it serves."""
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()
    port = re.search(r"(?:port |localhost:)(\d+)", line)
    if not port:
        stop(server)
        raise RuntimeError(f"no port in the server's line {line!r}")
    return server, f"http://localhost:{port.group(1)}/"


def stop(server):
    server.terminate()
    server.wait()
    server.stdout.close()


def luminance(pixel):
    r, g, b = pixel[:3]
    return 0.299 * r + 0.587 * g + 0.114 * b


def rings(image):
    """The lower quartile of the luminance near the centre (radius below 8% of the height),
    where the duct is far and dark whatever the gate in front shows, and the median on a
    ring between 35% and 50% of the height, where the walls are near and lit."""
    w, h = image.size
    pixels = image.load()
    inner, outer = [], []
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            r = ((x - w / 2) ** 2 + (y - h / 2) ** 2) ** 0.5 / h
            if r < 0.08:
                inner.append(luminance(pixels[x, y]))
            elif 0.35 <= r < 0.5:
                outer.append(luminance(pixels[x, y]))
    return sorted(inner)[len(inner) // 4], sorted(outer)[len(outer) // 2]


class WebBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = serve([sys.executable, os.path.join(ROOT, "scripts", "serve-web.py"), WEB, "--port", "0"])
        cls.browser = Browser(1024, 768)
        cls.starts = {}

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        stop(cls.server)
        for name, (page, game) in cls.starts.items():
            print(f"web start-up, {name}: {page:.0f} ms from the address to the first frame, "
                  f"{game:.0f} ms of it in the game's start-up")

    def start(self, name):
        """Opens the page afresh and waits for its first frame; gives the status."""
        b = self.browser
        b.navigate(self.url)
        self.assertTrue(b.waitfor(PAGE_READY, 180), "the page showed no frame")
        self.assertEqual(b.evaluate('document.getElementById("error").textContent'), "")
        status = b.evaluate(STATUS)
        self.starts[name] = (b.evaluate("Module.firstFrame"), status["startup"])
        return status

    def modeglyphs(self):
        """The white pixels of the status line that names the rendering mode (the second
        line of the small font, top left)."""
        image = self.canvas()
        return {(x, y) for y in range(8, 16) for x in range(32) if min(image.getpixel((x, y))) >= 250}

    def canvas(self):
        data = self.browser.evaluate('document.getElementById("canvas").toDataURL("image/png")')
        return Image.open(io.BytesIO(base64.b64decode(data.split(",", 1)[1]))).convert("RGB")

    def test_1_first_visit_generates_the_textures_and_shows_the_duct(self):
        b = self.browser
        status = self.start("first visit (textures generated)")
        self.assertIs(b.evaluate("crossOriginIsolated"), True)
        self.assertFalse(status["cached"])
        self.assertTrue(b.waitfor("Module.texturesSaved", 60), "the textures were not saved")
        self.assertTrue(b.waitfor(STATUS + ".frames > 30", 30))
        image = self.canvas()
        self.assertEqual(image.size, (status["width"], status["height"]))
        colours = len(set(image.getdata()))
        centre, walls = rings(image)
        print(f"canvas {image.size}: {colours} colours, luminance {centre:.0f} at the centre (lower quartile), "
              f"{walls:.0f} on the walls (median)")
        self.assertGreater(colours, 1000)
        self.assertGreater(walls, 40)
        self.assertLess(centre, 0.25 * walls)

    def test_2_keys_pointer_and_sound(self):
        b = self.browser
        status = b.evaluate(STATUS)
        self.assertEqual(status["mode"], "FAST")
        fast = self.modeglyphs()
        b.key("Digit2", "2", 50, "2")
        self.assertTrue(b.waitfor(STATUS + '.mode == "CAST"', 10), b.evaluate(STATUS))
        self.assertTrue(b.waitfor(STATUS + ".median.CAST", 10))
        # The status text in the frame's top left corner says so: "CAST" differs from
        # "FAST" in its first letter only.
        cast = self.modeglyphs()
        self.assertTrue(fast and cast)
        self.assertNotEqual({p for p in fast if p[0] < 8}, {p for p in cast if p[0] < 8})
        self.assertEqual({p for p in fast if p[0] >= 8}, {p for p in cast if p[0] >= 8})

        w, h = status["width"], status["height"]
        b.click(w // 2, h // 2)
        self.assertTrue(b.waitfor('document.pointerLockElement == document.getElementById("canvas")', 10))
        b.key("Escape", "Escape", 27)
        self.assertTrue(b.waitfor("document.pointerLockElement == null", 10))
        self.assertGreater(b.evaluate(STATUS)["frames"], status["frames"], "Esc must not end the game")

        b.key("Enter", "Enter", 13, "\r")
        self.assertEqual(b.waitfor('Module.skorrelAudio.context.state == "running" && "running"', 10), "running")
        cursors = []
        for _ in range(3):
            cursors.append(b.evaluate(STATUS)["cursor"])
            time.sleep(0.25)
        self.assertTrue(all(c >= 0 for c in cursors), cursors)
        self.assertGreater(len(set(cursors)), 1, f"the play cursor stood still: {cursors}")

        # Without the focus the game pauses: no frames, the sound stops, the pointer is free.
        b.click(w // 2, h // 2)
        self.assertTrue(b.waitfor('document.pointerLockElement != null', 10))
        b.evaluate('window.dispatchEvent(new FocusEvent("blur"))')
        self.assertTrue(b.waitfor('Module.skorrelAudio.context.state == "suspended"', 10))
        self.assertTrue(b.waitfor("document.pointerLockElement == null", 10))
        paused = b.evaluate(STATUS)["frames"]
        time.sleep(0.3)
        self.assertEqual(b.evaluate(STATUS)["frames"], paused)
        b.evaluate('window.dispatchEvent(new FocusEvent("focus"))')
        self.assertTrue(b.waitfor('Module.skorrelAudio.context.state == "running"', 10))
        self.assertTrue(b.waitfor(f"{STATUS}.frames > {paused}", 10))

    def test_3_reload_starts_from_the_cached_textures(self):
        status = self.start("reload (textures from IndexedDB)")
        self.assertTrue(status["cached"])
        self.assertEqual(self.browser.errors(), [])

    def test_4_scripted_frame_matches_the_native_headless_frame(self):
        b = self.browser
        shell = ["--headless", "--frames", str(SHOTFRAME + 1), "--dt", "0.02", "/640x480"]
        b.navigate(self.url + "?" + urllib.parse.urlencode({
            "args": " ".join(shell + ["--shot", f"{SHOTFRAME}:/tmp/shot.png"]), "script": ";".join(SCRIPT)}))
        code = b.waitfor('typeof Module != "undefined" && Module.exitCode !== undefined && String(Module.exitCode)',
                         120)
        self.assertEqual(code, "0", b.evaluate('document.getElementById("error").textContent'))
        data = b.evaluate('(() => { const d = Module.FS.readFile("/tmp/shot.png"); let s = ""; '
                          'for (let i = 0; i < d.length; i += 8192) '
                          's += String.fromCharCode.apply(null, d.subarray(i, i + 8192)); return btoa(s); })()')
        web = Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "script.txt"), "w") as f:
                f.write("\n".join(SCRIPT) + "\n")
            subprocess.run([os.path.join(NATIVE, "skorrel")] + shell +
                           ["--script", "script.txt", "--shot", f"{SHOTFRAME}:shot.png"], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL)
            native = Image.open(os.path.join(folder, "shot.png")).convert("RGB")
        self.assertEqual(web.size, native.size)
        a, n = web.tobytes(), native.tobytes()
        count = len(a) // 3
        equal = sum(a[3 * i:3 * i + 3] == n[3 * i:3 * i + 3] for i in range(count))
        worst = max(abs(x - y) for x, y in zip(a, n))
        print(f"scripted frame {SHOTFRAME}: {100 * equal / count:.2f}% of the pixels equal to the native "
              f"headless frame, largest channel difference {worst}")
        # Both runs take the same steps; only the maths library's last bits differ.
        self.assertGreater(equal / count, 0.9)
        self.assertEqual(self.browser.errors(), [])

    def test_5_missing_webassembly_threads_or_archive_are_shown_on_the_page(self):
        b = self.browser
        # A browser without WebAssembly, as far as the page can tell.
        script = b.call("Page.addScriptToEvaluateOnNewDocument", source="delete globalThis.WebAssembly")
        try:
            b.navigate(self.url)
            self.assertIn("cannot run WebAssembly", b.waitfor(ERROR_SHOWN, 30) or "")
        finally:
            b.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script["identifier"])

        cases = [
            ("no isolation headers",
             [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", WEB, "0"],
             "needs threads"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name in os.listdir(WEB):
                if name != "skorrel.zip" and os.path.isfile(os.path.join(WEB, name)):
                    os.link(os.path.join(WEB, name), os.path.join(folder, name))
            cases.append(("no archive", [sys.executable, os.path.join(ROOT, "scripts", "serve-web.py"), folder,
                                         "--port", "0"], "asset archive could not be loaded"))
            for what, command, message in cases:
                server, url = serve(command)
                try:
                    b.navigate(url)
                    shown = b.waitfor(ERROR_SHOWN, 30)
                    self.assertIn(message, shown or "", what)
                finally:
                    stop(server)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
