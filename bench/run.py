#!/usr/bin/env python3
"""Every benchmark of the engine against its peer, side by side in one run, with a table of
ratios and PASS/MISS per target. bench/run.sh builds the release preset and calls this.

    python3 bench/run.py [--build build/release] [--files 20000] [--rounds 3] [--work DIR]

Corpora are generated from fixed seeds on machine images made by `vornex init`:
  1. MD5File (engine_bench md5) against md5sum on one large file: throughput ratio.
  2. `vornex scan exhaustive` with 100,000 digests loaded against `find | xargs md5sum` over
     the same files of at most 2,500,000 bytes, at --files and at a tenth of it.
  3. The quick scan's known-files walk (engine_bench known-files) against `find` over the tree.
  4. store_bench: a scan-locations file of 1,000,000 entries saved and loaded, against
     nlohmann-json writing and parsing the same tree.
  5. engine_bench history: filing a scan of 10,000 locations into a history of 1,000 scans and
     GetScanHistoryDetails over it, and a tenth of both.
  6. engine_bench quarantine: quarantining and restoring a threat of 1,000 files and 1,000
     registry values, and a tenth of both.
Ours and the peer run interleaved, best of --rounds each, page cache warm. Peak memory is the
program's maximum resident set (VmHWM, or /usr/bin/time for the vornex scan). The machine's load average is printed before and after.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ENGINE = ("Program Files", "Tessaly Software", "Vornex")
MAX_TESTED = 2500000


def run(cmd, memory=False):
    """Runs cmd; returns (wall s, CPU s, peak RSS MiB, stdout text). CPU time is user + system
    of the child and all it waited for (wait4). The peak is measured only with memory, through
    /usr/bin/time (a child of this Python process would count the interpreter's size), else 0."""
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile() as mem:
        if memory:
            cmd = ["/usr/bin/time", "-f", "%M", "-o", mem.name] + cmd
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL,
                                shell=isinstance(cmd, str))
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode(errors="replace")
        peak = 0.0
        if memory:
            mem.seek(0)
            lines = mem.read().decode().split()
            peak = float(lines[-1]) / 1024.0 if lines else 0.0
    if code not in (0, 1):  # a scan that finds threats exits with 1
        raise RuntimeError("%s failed (%d): %s" % (cmd, code, text[-400:]))
    return wall, usage.ru_utime + usage.ru_stime, peak, text


def figures(text):
    """The JSON line engine_bench prints."""
    return json.loads(text.strip().splitlines()[-1])


class Samples:
    """Timings of one side over the rounds: the best wall time, the best CPU time and the
    largest peak memory."""

    def __init__(self):
        self.walls, self.cpus, self.peaks = [], [], []

    def add(self, wall, cpu, peak=0.0):
        self.walls.append(wall)
        self.cpus.append(cpu)
        self.peaks.append(peak)

    @property
    def wall(self):
        return min(self.walls)

    @property
    def cpu(self):
        return min(self.cpus)

    @property
    def peak(self):
        return max(self.peaks)

    def text(self, digits=2):
        return "%.*f s (cpu %.*f)" % (digits, self.wall, digits, self.cpu)


def ratios(ours, peer):
    """Wall and CPU ratios of ours to peer."""
    return ours.wall / peer.wall, ours.cpu / peer.cpu


def make_tree(root, files, seed):
    """A seeded tree: 75% small files, 23.5% medium, 1.5% large; folders up to 8 deep."""
    rng = random.Random(seed)
    total = 0
    block = random.Random(seed + 7).randbytes(4 << 20)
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


def make_machine(vornex, machine, work, files, digests, seed):
    """A machine image with the tree under C:\\data and the definitions installed."""
    subprocess.run([vornex, "--machine", machine, "init", "--force"], check=True,
                   stdout=subprocess.DEVNULL)
    drive = os.path.join(machine, "drives", "C")
    total = 0
    if files:
        data = os.path.join(drive, "data")
        os.makedirs(data, exist_ok=True)
        total = make_tree(data, files, seed)
    rng = random.Random(seed + 1)
    md5 = {"%032x" % rng.getrandbits(128): 100000 + i for i in range(digests)}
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
    return drive, total


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


class Table:
    def __init__(self):
        self.rows = []

    def add(self, name, ours, peer, ratio, peak, target, ok):
        """ok: True, False, or None for a row that only shows how cost grows."""
        mark = "-" if ok is None else ("PASS" if ok else "MISS")
        self.rows.append((name, ours, peer, ratio, peak, target, mark))
        print("  %s: %s | %s | %s | %s" % (name, ours, peer, ratio, peak), flush=True)

    def show(self):
        head = ("benchmark", "ours wall (cpu)", "peer wall (cpu)", "ratio wall (cpu)",
                "peak MiB", "target", "")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
        print(line(head))
        print("  ".join("-" * w for w in widths))
        for r in self.rows:
            print(line(r))
        return all(r[-1] != "MISS" for r in self.rows)

    def growth(self, name, small, large, factor):
        """A row showing how the CPU time grew from the small size to the large one."""
        self.add("%s: x%d in size" % (name, factor), "cpu x%.1f" % (large.cpu / small.cpu), "",
                 "", "", "linear: about x%d" % factor, None)


def bench_md5(args, table, work):
    machine = os.path.join(work, "md5-machine")
    drive, _ = make_machine(args.vornex, machine, work, 0, 0, args.seed)
    size = args.md5_mib << 20
    host = os.path.join(drive, "large.bin")
    with open(host, "wb") as f:
        chunk = random.Random(args.seed).randbytes(1 << 20)
        for i in range(args.md5_mib):
            f.write(i.to_bytes(4, "little") + chunk[4:])
    run(["md5sum", host])  # warm the page cache
    ours, peer = Samples(), Samples()
    for _ in range(args.rounds + 2):
        f = figures(run([args.engine_bench, "md5", machine, "C:\\large.bin"])[3])
        ours.add(f["md5_s"], f["md5_cpu_s"], f["peak_mib"])
        peer.add(*run(["md5sum", host])[:2])
    wall, cpu = ratios(peer, ours)  # throughput: ours over md5sum's
    table.add("1 MD5File %d MiB (%.0f MiB/s)" % (args.md5_mib, size / ours.wall / 1048576),
              ours.text(3), "md5sum " + peer.text(3), "%.2f (%.2f)" % (wall, cpu),
              "%.1f" % ours.peak, "throughput >= 0.95", wall >= 0.95)


def bench_scans(args, table, work):
    sizes = (args.files // 10, args.files)
    kept = {}
    for files in sizes:
        machine = os.path.join(work, "scan-machine-%d" % files)
        drive, total = make_machine(args.vornex, machine, work, files, args.digests, args.seed)
        find_md5 = ("find '%s' -type f -size -%dc -print0 | xargs -0 md5sum > /dev/null"
                    % (drive, MAX_TESTED + 1))
        find_list = "find '%s' > /dev/null" % drive
        scan_ex = [args.vornex, "--machine", machine, "scan", "exhaustive"]
        walk = [args.engine_bench, "known-files", machine]
        run(find_md5)  # warm the page cache
        run(scan_ex)
        ex_ours, ex_peer, walk_ours, walk_peer = Samples(), Samples(), Samples(), Samples()
        for _ in range(args.rounds):
            wall, cpu, peak, _ = run(scan_ex, memory=True)
            ex_ours.add(wall, cpu, peak)
            ex_peer.add(*run(find_md5)[:2])
            f = figures(run(walk)[3])
            walk_ours.add(f["walk_s"], f["walk_cpu_s"], f["peak_mib"])
            walk_peer.add(*run(find_list)[:2])
        # The targets hold for the full tree; the tenth shows how cost grows with it.
        full = files == sizes[-1]
        wall, cpu = ratios(ex_ours, ex_peer)
        table.add("2 exhaustive scan %d files %.0f MiB" % (files, total / 1048576.0),
                  ex_ours.text(), "find|md5sum " + ex_peer.text(), "%.2f (%.2f)" % (wall, cpu),
                  "%.1f" % ex_ours.peak, "<= 1.15, < 300 MiB" if full else "< 300 MiB",
                  (wall <= 1.15 or not full) and ex_ours.peak < 300)
        wall, cpu = ratios(walk_ours, walk_peer)
        table.add("3 known-files walk %d files" % files, walk_ours.text(3),
                  "find " + walk_peer.text(3), "%.2f (%.2f)" % (wall, cpu),
                  "%.1f" % walk_ours.peak, "<= 1.5" if full else "", wall <= 1.5 if full else None)
        kept[files] = ex_ours
        if not args.work:
            shutil.rmtree(machine, ignore_errors=True)
    table.growth("2 exhaustive scan", kept[sizes[0]], kept[sizes[1]], sizes[1] // sizes[0])


def bench_store(args, table):
    wall, cpu, peak, text = run([args.store_bench, "--benchmark_color=false"], memory=True)
    rows = {}
    for m in re.finditer(r"^(save|load) \(.*?\)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)x$", text, re.M):
        rows[m.group(1)] = (float(m.group(2)), float(m.group(3)))
    for what in ("save", "load"):
        kvd, js = rows[what]
        table.add("4 scan locations 1,000,000 entries, %s" % what, "%.0f ms" % kvd,
                  "nlohmann-json %.0f ms" % js, "%.2f" % (kvd / js), "%.0f (process)" % peak,
                  "< json, < 1500 ms", kvd < js and kvd < 1500)


def bench_engine(args, table):
    def timed(mode, a, b, parts):
        samples = {part: Samples() for part in parts}
        for _ in range(args.rounds):
            f = figures(run([args.engine_bench, mode, str(a), str(b)])[3])
            if f.get("errors_logged"):
                raise RuntimeError("engine_bench %s logged errors" % mode)
            for part in parts:
                samples[part].add(f[part + "_s"], f[part + "_cpu_s"], f["peak_mib"])
        return samples

    kept = []
    for scans, locations in ((100, 1000), (1000, 10000)):
        s = timed("history", scans, locations, ("file", "details"))
        kept.append(s)
        table.add("5 history of %d scans: file one of %d locations" % (scans, locations),
                  s["file"].text(3), "", "", "%.1f" % s["file"].peak, "< 2 s", s["file"].wall < 2)
        table.add("5 history of %d scans: GetScanHistoryDetails" % (scans + 1),
                  s["details"].text(3), "", "", "%.1f" % s["details"].peak, "< 2 s",
                  s["details"].wall < 2)
    table.growth("5 history file", kept[0]["file"], kept[1]["file"], 10)
    table.growth("5 history details", kept[0]["details"], kept[1]["details"], 10)
    kept = []
    for n in (100, 1000):
        s = timed("quarantine", n, n, ("quarantine", "restore"))
        kept.append(s)
        for part in ("quarantine", "restore"):
            table.add("6 %s %d files + %d registry values" % (part, n, n), s[part].text(3), "",
                      "", "%.1f" % s[part].peak, "< 2 s", s[part].wall < 2)
    table.growth("6 quarantine", kept[0]["quarantine"], kept[1]["quarantine"], 10)
    table.growth("6 restore", kept[0]["restore"], kept[1]["restore"], 10)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--digests", type=int, default=100000)
    ap.add_argument("--md5-mib", type=int, default=512)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--work", default=None, help="keep the corpora in this folder")
    ap.add_argument("--only", default="", help="comma-separated: md5,scan,store,engine")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    args.vornex = os.path.join(build, "tools", "vornex")
    args.engine_bench = os.path.join(build, "bench", "engine_bench")
    args.store_bench = os.path.join(build, "bench", "store_bench")
    only = set(filter(None, args.only.split(",")))
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="vornex-bench-")
    os.makedirs(work, exist_ok=True)
    table = Table()
    print("%s, %d cores; %s" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                                os.cpu_count(), load()), flush=True)
    try:
        if not only or "md5" in only:
            bench_md5(args, table, work)
        if not only or "scan" in only:
            bench_scans(args, table, work)
        if not only or "store" in only:
            bench_store(args, table)
        if not only or "engine" in only:
            bench_engine(args, table)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print("\nbest of %d, interleaved with the peer; %s\n" % (args.rounds, load()))
    return 0 if table.show() else 1


if __name__ == "__main__":
    sys.exit(main())
