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

Before a timing counts, the result it timed is checked: the digest equals md5sum's, the scan
visited as many entries as find lists and found the threats planted in the tree, the walk
entered every folder find lists and found the planted threats, the saved and loaded stores
hold the same tree, the history and the quarantine hold and give back every location. A wrong
result stops the run with "RESULT CHECK FAILED" and exit status 2. --quick runs every check
at small sizes, one round (its figures are no measurement).
"""
import argparse
import hashlib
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


class ResultWrong(Exception):
    """A benchmark's result is not what the operation must produce: its timing must not count."""


def check(ok, what):
    if not ok:
        raise ResultWrong(what)


def run(cmd, memory=False, codes=(0,)):
    """Runs cmd; returns (wall s, CPU s, peak RSS MiB, stdout text). CPU time is user + system
    of the child and all it waited for (wait4). The peak is measured only with memory, through
    /usr/bin/time (a child of this Python process would count the interpreter's size), else 0.
    An exit status outside codes fails the run (a scan that finds threats exits with 1)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile() as mem:
        if memory:
            cmd = ["/usr/bin/time", "-f", "%M", "-o", mem.name] + cmd
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, shell=isinstance(cmd, str))
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode(errors="replace")
        err.seek(0)
        errors = err.read().decode(errors="replace")
        peak = 0.0
        if memory:
            mem.seek(0)
            lines = mem.read().decode().split()
            peak = float(lines[-1]) / 1024.0 if lines else 0.0
    if code not in codes:
        failure = "%s failed (%d): %s" % (cmd, code, (errors or text)[-400:])
        if "RESULT CHECK FAILED" in errors:
            raise ResultWrong(failure)
        raise RuntimeError(failure)
    return wall, usage.ru_utime + usage.ru_stime, peak, text


def count_lines(command):
    """The number of lines a shell command prints."""
    return len(subprocess.run(command, shell=True, check=True, stdout=subprocess.PIPE)
               .stdout.splitlines())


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


# Extensions of the generated files that the known-files walk tests (its filter holds them).
WALKED = (".exe", ".dll", ".sys", ".ini", ".js")
PLANTED = 3


def make_tree(root, files, seed):
    """A seeded tree: 75% small files, 23.5% medium, 1.5% large; folders up to 8 deep. Returns
    the bytes written and the (host path, size) of every file."""
    rng = random.Random(seed)
    total = 0
    made = []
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
        made.append((name, size + 4))
    return total, made


def make_machine(vornex, machine, work, files, digests, seed):
    """A machine image with the tree under C:\\data and the definitions installed: random
    digests that match nothing, and PLANTED threats (IDs 1..PLANTED) listed by the digest and
    name of files of the tree that both scans test. Returns the drive folder, the bytes of the
    tree and {planted Windows path in lower case: threat ID}."""
    subprocess.run([vornex, "--machine", machine, "init", "--force"], check=True,
                   stdout=subprocess.DEVNULL)
    drive = os.path.join(machine, "drives", "C")
    total, made = 0, []
    if files:
        data = os.path.join(drive, "data")
        os.makedirs(data, exist_ok=True)
        total, made = make_tree(data, files, seed)
    rng = random.Random(seed + 1)
    md5 = {"%032x" % rng.getrandbits(128): 100000 + i for i in range(digests)}
    names, planted = {}, {}
    candidates = [(p, n) for p, n in made if p.endswith(WALKED) and 0 < n <= MAX_TESTED]
    for threat, (path, _) in enumerate(random.Random(seed + 2).sample(
            candidates, min(PLANTED, len(candidates))), start=1):
        with open(path, "rb") as f:
            md5[hashlib.md5(f.read()).hexdigest()] = threat
        names[os.path.basename(path)] = threat
        planted["c:\\" + os.path.relpath(path, drive).replace(os.sep, "\\").lower()] = threat
    locations = {"Version": "1.0", "ScanLocations": {
        "FilesMD5": md5, "FilesName": names, "FilesPath": {}, "Folders": {}, "Registry": {},
        "Cookies": {}}}
    threats = {"Version": "1.0", "Threats": {
        "T%d" % t: {"TN": "Planted %d" % t, "C": "adware"} for t in planted.values()}}
    engine = os.path.join(drive, *ENGINE)
    for name, tree in (("kvThreatAuditScanData.kvd", locations),
                       ("kvThreatAuditThreatData.kvd", threats)):
        src = os.path.join(work, name + ".json")
        with open(src, "w") as f:
            json.dump(tree, f)
        subprocess.run([vornex, "kv", "import", src, os.path.join(engine, name)], check=True,
                       stdout=subprocess.DEVNULL)
    return drive, total, planted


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
    drive, _, _ = make_machine(args.vornex, machine, work, 0, 0, args.seed)
    size = args.md5_mib << 20
    host = os.path.join(drive, "large.bin")
    with open(host, "wb") as f:
        chunk = random.Random(args.seed).randbytes(1 << 20)
        for i in range(args.md5_mib):
            f.write(i.to_bytes(4, "little") + chunk[4:])
    expected = run(["md5sum", host])[3].split()[0]  # also warms the page cache
    ours, peer = Samples(), Samples()
    for _ in range(args.rounds + 2):
        f = figures(run([args.engine_bench, "md5", machine, "C:\\large.bin"])[3])
        check(f.get("digest") == expected,
              "MD5File gave %s, md5sum %s" % (f.get("digest"), expected))
        ours.add(f["md5_s"], f["md5_cpu_s"], f["peak_mib"])
        wall, cpu, _, text = run(["md5sum", host])
        check(text.split()[0] == expected, "md5sum changed its answer")
        peer.add(wall, cpu)
    wall, cpu = ratios(peer, ours)  # throughput: ours over md5sum's
    table.add("1 MD5File %d MiB (%.0f MiB/s)" % (args.md5_mib, size / ours.wall / 1048576),
              ours.text(3), "md5sum " + peer.text(3), "%.2f (%.2f)" % (wall, cpu),
              "%.1f" % ours.peak, "throughput >= 0.95", wall >= 0.95)


def bench_scans(args, table, work):
    sizes = (args.files // 10, args.files)
    kept = {}
    for files in sizes:
        machine = os.path.join(work, "scan-machine-%d" % files)
        drive, total, planted = make_machine(args.vornex, machine, work, files, args.digests,
                                             args.seed)
        find_md5 = ("find '%s' -type f -size -%dc -print0 | xargs -0 md5sum > /dev/null"
                    % (drive, MAX_TESTED + 1))
        find_list = "find '%s' > /dev/null" % drive
        check(files == 0 or len(planted) == PLANTED, "no files to plant the threats in")
        scan_ex = [args.vornex, "--machine", machine, "--json", "scan", "exhaustive"]
        walk = [args.engine_bench, "known-files", machine]

        def check_scan(text, counted=True):
            result = json.loads(text)
            if counted:
                check(result["ScannedFileCount"] == entries,
                      "the exhaustive scan visited %d entries, find lists %d"
                      % (result["ScannedFileCount"], entries))
            found = {f["DetectedFilePath"]: t["ThreatID"]
                     for t in result["Threats"] for f in t["Files"]}
            check(found == planted, "the exhaustive scan found %s, planted %s" % (found, planted))

        def check_walk(f):
            check(f["errors_logged"] == 0, "the known-files walk logged errors")
            check(f["folders"] == folders, "the known-files walk entered %d folders, find lists %d"
                  % (f["folders"], folders))
            found = set(filter(None, f["detected"].split("|")))
            check(found == set(planted), "the known-files walk found %s, planted %s"
                  % (sorted(found), sorted(planted)))

        run(find_md5)  # warm the page cache
        # The first scan creates the engine's files it lacked (the scan history among them).
        check_scan(run(scan_ex, codes=(0, 1))[3], counted=False)
        # What the engine must visit: the exhaustive scan every file and folder of the drive,
        # the known-files walk every folder (it enters none below "Temporary Internet").
        entries = count_lines("find '%s' -mindepth 1" % drive)
        folders = count_lines("find '%s' -mindepth 1 -type d \\( -path '*Temporary Internet*' "
                              "-prune -print -o -print \\)" % drive)
        ex_ours, ex_peer, walk_ours, walk_peer = Samples(), Samples(), Samples(), Samples()
        for _ in range(args.rounds):
            wall, cpu, peak, text = run(scan_ex, memory=True, codes=(0, 1))
            check_scan(text)
            ex_ours.add(wall, cpu, peak)
            ex_peer.add(*run(find_md5)[:2])
            f = figures(run(walk)[3])
            check_walk(f)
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
    # store_bench checks every saved and loaded tree itself and fails on a wrong one.
    wall, cpu, peak, text = run([args.store_bench, "--benchmark_color=false",
                                 "--entries=%d" % args.store_entries], memory=True)
    rows = {}
    for m in re.finditer(r"^(save|load) \(.*?\)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)x$", text, re.M):
        rows[m.group(1)] = (float(m.group(2)), float(m.group(3)))
    check(set(rows) == {"save", "load"}, "store_bench printed no save and load figures")
    for what in ("save", "load"):
        kvd, js = rows[what]
        table.add("4 scan locations %s entries, %s" % (format(args.store_entries, ","), what),
                  "%.0f ms" % kvd,
                  "nlohmann-json %.0f ms" % js, "%.2f" % (kvd / js), "%.0f (process)" % peak,
                  "< json, < 1500 ms", kvd < js and kvd < 1500)


def bench_engine(args, table):
    def timed(mode, a, b, parts):
        samples = {part: Samples() for part in parts}
        for _ in range(args.rounds):
            # engine_bench checks what the operation left and gave back, and fails on it.
            f = figures(run([args.engine_bench, mode, str(a), str(b)])[3])
            check(f.get("errors_logged") == 0, "engine_bench %s logged errors" % mode)
            for part in parts:
                samples[part].add(f[part + "_s"], f[part + "_cpu_s"], f["peak_mib"])
        return samples

    kept = []
    for scans, locations in args.history_sizes:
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
    for n in args.quarantine_sizes:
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
    ap.add_argument("--store-entries", type=int, default=1000000)
    ap.add_argument("--quick", action="store_true",
                    help="every result check at small sizes, one round (no measurement)")
    args = ap.parse_args()
    args.history_sizes = ((100, 1000), (1000, 10000))
    args.quarantine_sizes = (100, 1000)
    if args.quick:
        args.files, args.digests, args.md5_mib, args.rounds = 200, 1000, 4, 1
        args.store_entries = 10000
        args.history_sizes = ((5, 100), (10, 1000))
        args.quarantine_sizes = (10, 100)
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
        return measure(args, table, work, only)
    except ResultWrong as wrong:
        print("\nRESULT CHECK FAILED: %s\nNo figure of this run counts." % wrong, file=sys.stderr)
        return 2
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


def measure(args, table, work, only):
    """Runs the chosen benchmarks and prints the table; 0 when every target is met."""
    if not only or "md5" in only:
        bench_md5(args, table, work)
    if not only or "scan" in only:
        bench_scans(args, table, work)
    if not only or "store" in only:
        bench_store(args, table)
    if not only or "engine" in only:
        bench_engine(args, table)
    print("\nbest of %d, interleaved with the peer; %s\n" % (args.rounds, load()))
    met = table.show()
    if args.quick:
        print("\n--quick: every result was right; the figures of so small a run are no "
              "measurement and its targets are not judged.")
        return 0
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
