#!/usr/bin/env python3
"""The libraries in WebAssembly against the native build: skorrel-tool built for Node.js must
give what the native skorrel-tool gives, byte for byte and with the same exit code, on the
test corpora: PNG pictures decoded and written back (PngSuite), sounds decoded (the FLAC
corpus, WAVE and VOC files, damaged ones among them), archives listed and their first
members inflated (libzip's regression archives), and the generated world pictures.

Usage: test_tool.py BUILD-WEB NATIVE-BUILD. Prints how many runs agreed; exits 1 on the first
kind of disagreement, naming the files.
"""
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

WEB, NATIVE = (os.path.abspath(p) for p in sys.argv[1:3])
DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
TOOLS = {
    "native": [os.path.join(NATIVE, "skorrel-tool")],
    "wasm": ["node", "--no-experimental-fetch", os.path.join(WEB, "skorrel-tool.js")],
}


def run(kind, args, folder):
    """Exit code, standard output and the bytes of every file written into folder."""
    os.makedirs(folder)
    done = subprocess.run(TOOLS[kind] + [a.replace("{out}", folder) for a in args], capture_output=True, timeout=300)
    files = {}
    for path in sorted(glob.glob(os.path.join(folder, "**"), recursive=True)):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return done.returncode, done.stdout, files


def compare(job, scratch):
    name, args = job
    native = run("native", args, os.path.join(scratch, name, "native"))
    wasm = run("wasm", args, os.path.join(scratch, name, "wasm"))
    return name, native == wasm, native[0]


def members(archive):
    listed = subprocess.run(TOOLS["native"] + ["list", archive], capture_output=True, text=True, errors="replace")
    names = [line.rsplit(None, 1)[0] for line in listed.stdout.splitlines() if line.strip()]
    return [n for n in names if not n.endswith("/")][:2]


def jobs():
    for path in sorted(glob.glob(os.path.join(DATA, "pngsuite", "*.png"))):
        yield "decode " + os.path.basename(path), ["decode", path, "{out}/out.png"]
    sounds = sorted(glob.glob(os.path.join(DATA, "flac-cellar", "*", "*.flac")) +
                    glob.glob(os.path.join(DATA, "hound-wav", "*.wav")) +
                    glob.glob(os.path.join(DATA, "sox-monkey", "*.voc")))
    for path in sounds:
        yield "sound " + os.path.relpath(path, DATA), ["sound", path, "{out}/out.wav"]
    for path in sorted(glob.glob(os.path.join(DATA, "libzip-regress", "*.zip")))[::4]:
        yield "list " + os.path.basename(path), ["list", path]
        for member in members(path):
            yield f"cat {os.path.basename(path)} {member}", ["cat", path, member]
    yield "world", ["world", "{out}"]


def main():
    scratch = tempfile.mkdtemp(prefix="skorrel-tool-")
    try:
        work = list(enumerate(jobs()))
        # A run under Node.js mostly waits for its threads to start, so eight run at once.
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda job: compare(job[1], os.path.join(scratch, str(job[0]))), work))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    differing = [name for name, same, _ in results if not same]
    refused = sum(code != 0 for _, _, code in results)
    print(f"skorrel-tool in WebAssembly: {len(results) - len(differing)} of {len(results)} runs as native "
          f"({refused} of them refusals)")
    for name in differing:
        print("differs: " + name)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
