#!/usr/bin/env python3
"""Exhaustive and quick scans of a generated machine against the standard tools.

Builds a machine image with a seeded tree of files (mixed sizes and folder depths) and a
scan-locations file of 100,000 digests, then times side by side in one run:
  - `vornex scan exhaustive` against `find | md5sum` over the same files of at most 2,500,000
    bytes (the engine's size window);
  - `vornex scan quick` against `find` listing the same tree.
Prints wall time, peak memory and the ratio to the peer. The page cache is warmed first.

    python3 bench/scan_bench.py --vornex build/release/tools/vornex [--files 20000] [--work DIR]
"""
import argparse
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ENGINE = ("Program Files", "Tessaly Software", "Vornex")


def run(cmd, **kw):
    """Runs cmd, returns (wall seconds, peak RSS MiB of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    subprocess.run(cmd, check=kw.get("check", True), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, shell=isinstance(cmd, str))
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return wall, max(after, before) / 1024.0


def make_tree(root, files, seed):
    rng = random.Random(seed)
    total = 0
    block = os.urandom(4 << 20)
    folders = [root]
    for i in range(files):
        if rng.random() < 0.08 or len(folders) < 4:
            parent = rng.choice(folders)
            depth = parent[len(root):].count(os.sep)
            if depth < 8:
                folder = os.path.join(parent, "dir%05d" % i)
                os.makedirs(folder, exist_ok=True)
                folders.append(folder)
        r = rng.random()
        if r < 0.75:
            size = rng.randint(0, 16 << 10)
        elif r < 0.985:
            size = rng.randint(16 << 10, 256 << 10)
        else:
            size = rng.randint(256 << 10, 3 << 20)
        ext = rng.choice([".exe", ".dll", ".txt", ".dat", ".htm", ".sys", ".ini", ".js"])
        name = os.path.join(rng.choice(folders), "file%05d%s" % (i, ext))
        offset = rng.randint(0, len(block) - size - 1)
        with open(name, "wb") as f:
            f.write(i.to_bytes(4, "little"))
            f.write(block[offset:offset + size])
        total += size + 4
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vornex", default="build/release/tools/vornex")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--digests", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    vornex = os.path.abspath(args.vornex)
    work = args.work or tempfile.mkdtemp(prefix="vornex-scan-bench-")
    machine = os.path.join(work, "machine")
    try:
        subprocess.run([vornex, "--machine", machine, "init", "--force"], check=True,
                       stdout=subprocess.DEVNULL)
        drive = os.path.join(machine, "drives", "C")
        data = os.path.join(drive, "data")
        os.makedirs(data, exist_ok=True)
        total = make_tree(data, args.files, args.seed)
        rng = random.Random(args.seed + 1)
        md5 = {"%032x" % rng.getrandbits(128): 100000 + i for i in range(args.digests)}
        locations = {"Version": "1.0", "ScanLocations": {
            "FilesMD5": md5, "FilesName": {}, "FilesPath": {}, "Folders": {}, "Registry": {},
            "Cookies": {}}}
        threats = {"Version": "1.0", "Threats": {}}
        engine = os.path.join(drive, *ENGINE)
        for name, tree in (("kvThreatAuditScanData.kvd", locations),
                           ("kvThreatAuditThreatData.kvd", threats)):
            src = os.path.join(work, name + ".json")
            with open(src, "w") as f:
                json.dump(tree, f)
            subprocess.run([vornex, "kv", "import", src, os.path.join(engine, name)], check=True,
                           stdout=subprocess.DEVNULL)
        find_md5 = ("find '%s' -type f -size -2500001c -print0 | xargs -0 md5sum > /dev/null"
                    % drive)
        find_list = "find '%s' > /dev/null" % drive
        run(find_md5)  # warm the page cache
        scan_ex = [vornex, "--machine", machine, "scan", "exhaustive"]
        scan_quick = [vornex, "--machine", machine, "scan", "quick"]
        run(scan_ex, check=False)
        rows = []
        for label, ours, peer, peer_name in (
                ("exhaustive scan", scan_ex, find_md5, "find | md5sum"),
                ("quick scan", scan_quick, find_list, "find")):
            best_ours = min((run(ours, check=False) for _ in range(3)), key=lambda r: r[0])
            best_peer = min((run(peer) for _ in range(3)), key=lambda r: r[0])
            rows.append((label, best_ours, peer_name, best_peer))
        print("corpus: %d files, %.0f MiB, %d digests loaded" %
              (args.files, total / 1048576.0, args.digests))
        for label, ours, peer_name, peer in rows:
            print("%-16s %7.2f s  peak %6.1f MiB | %-14s %7.2f s | ratio %.2f" %
                  (label, ours[0], ours[1], peer_name, peer[0], ours[0] / peer[0]))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
