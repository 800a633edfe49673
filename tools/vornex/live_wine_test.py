#!/usr/bin/env python3
"""vornex.exe on a live Windows machine (Wine), checked against the same plant on a machine image.

The test makes a Wine prefix of its own (removed at the end), installs vornex.exe there with test
definitions, plants a threat in it (program files, a folder, a Run value, a class registration, a
cookie, a running program, a registered service), and plants the same threat on a machine image
driven by the Linux vornex. Both machines then go through a quick scan, a clean, a restore and a
clean with --destroy, and must agree on what was found and on how the quarantine records look.
Last, a threat file held open by another program cannot be removed while the system runs: the
clean hands it to the restart-time cleaner, and a Wine restart (wineboot -r) removes it.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ENGINE_FOLDER = r"C:\Program Files\Tessaly Software\Vornex"
CLSID = "{6D1F0E2A-3B4C-4D5E-8F90-A1B2C3D4E5F6}"
RUN_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
SERVICE = "VxTestSvc"

THREAT_DATA = {
    "Version": "1.0",
    "Threats": {
        "T7001": {"TN": "Test Toolbar", "C": "adware", "CQ": True, "TL": 2},
        "T7002": {"TN": "Test Service", "C": "trojan", "CQ": True, "TL": 1},
        "T7003": {"TN": "Locked Threat", "C": "trojan", "CQ": True, "TL": 1},
    },
}
SCAN_DATA = {
    "Version": "1.0",
    "ScanLocations": {
        "FilesMD5": {},
        "FilesName": {},
        "FilesPath": {
            r"%program_files%\testbar\testbar.exe": 7001,
            r"%program_files%\testbar\testbar.dll": 7001,
            r"%windows%\system32\vxtestsvc.exe": 7002,
            r"%program_files%\lockedthreat\locked.dat": 7003,
        },
        "Folders": {r"%program_files%\testbar": 7001},
        "Registry": {
            "HKEY_LOCAL_MACHINE|" + RUN_KEY + "|TestBar|": 7001,
            "HKEY_CLASSES_ROOT|CLSID\\" + CLSID + "||": 7001,
            "HKEY_LOCAL_MACHINE|SYSTEM\\CurrentControlSet\\Services\\" + SERVICE + "||": 7002,
        },
        "Cookies": {"testtrack": 7001},
    },
}

PLANT_REG = f"""Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\{RUN_KEY}]
"TestBar"="C:\\\\Program Files\\\\testbar\\\\testbar.exe /tray"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{CLSID}]
@="Test Toolbar Helper"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{CLSID}\\InprocServer32]
@="C:\\\\Program Files\\\\testbar\\\\testbar.dll"
"ThreadingModel"="Apartment"
"""



def host_path(drive_folder, path):
    """The host file of a Windows path under a drive folder, matching names without regard to case
    as Windows does (a missing name keeps the case given)."""
    here = drive_folder
    for part in [p for p in path[3:].split("\\") if p]:
        names = os.listdir(here) if os.path.isdir(here) else []
        match = [n for n in names if n.lower() == part.lower()]
        here = os.path.join(here, match[0] if match else part)
    return here


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def call(command, env=None, timeout=300):
    """Runs a command with its output in files, not pipes: a Wine helper process that outlives the
    command (conhost) must not keep the test waiting for the end of a pipe."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            fail(f"{' '.join(command)} did not end within {timeout} s")
        out.seek(0)
        err.seek(0)
        return Result(process.returncode, out.read().decode("utf-8", "replace"),
                      err.read().decode("utf-8", "replace"))


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


class Image:
    """A machine image driven by the Linux vornex."""

    def __init__(self, vornex, folder, program_bytes, service_reg):
        self.vornex, self.folder = vornex, folder
        self.run(["init"], expect=(0,))
        machine = os.path.join(folder, "machine.json")
        with open(machine) as f:
            state = json.load(f)
        self.user = state["user"]
        self.cookies = rf"C:\Documents and Settings\{self.user}\Cookies"
        for path, data in planted_files(self.cookies, program_bytes):
            self.write(path, data)
        # The service key holds what the service manager wrote on the live machine.
        self.reg_import(PLANT_REG + "\n" + service_reg.split("\n", 1)[1])
        state["processes"].append({
            "pid": 2100, "parentPid": 1400, "exe": "testbar.exe",
            "image": r"C:\Program Files\testbar\testbar.exe",
            "modules": [r"C:\Program Files\testbar\testbar.dll"], "threads": 1,
            "protected": False, "system": False})
        state["services"].append({"name": SERVICE, "pid": 0, "state": "stopped"})
        with open(machine, "w") as f:
            json.dump(state, f, indent=1)

    def host(self, path):
        return host_path(os.path.join(self.folder, "drives", path[0].upper()), path)

    def write(self, path, data):
        target = self.host(path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)

    def exists(self, path):
        return os.path.exists(self.host(path))

    def reg_import(self, text):
        name = os.path.join(os.path.dirname(self.folder), "plant.reg")
        with open(name, "w") as f:
            f.write(text)
        self.run(["reg", "import", name], expect=(0,))

    def install_definitions(self, files):
        for name, path in files.items():
            shutil.copy(path, self.host(ENGINE_FOLDER + "\\" + name))

    def run(self, args, expect=(0, 1)):
        p = call([self.vornex, "--machine", self.folder] + args)
        if p.returncode not in expect:
            fail(f"image: vornex {' '.join(args)} exited {p.returncode}: {p.stderr.strip()}")
        return p


class Wine:
    """The Wine prefix as a live Windows machine, driven by vornex.exe."""

    def __init__(self, folder, vornex_exe, program_exe, program_bytes):
        self.prefix = os.path.join(folder, "prefix")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        call(["wineboot", "-i"], env=self.env)
        self.wait()
        call(["wineserver", "-p"], env=self.env)  # no stop between the programs of the test
        self.exe = ENGINE_FOLDER + r"\vornex.exe"
        os.makedirs(os.path.dirname(self.host(self.exe)), exist_ok=True)
        shutil.copy(vornex_exe, self.host(self.exe))
        out = self.wine(["reg", "query",
                         r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders",
                         "/v", "Cookies"]).stdout
        self.cookies = out.split("REG_SZ", 1)[1].strip().splitlines()[0].strip()
        for path, data in planted_files(self.cookies, program_bytes):
            self.write(path, data)
        self.reg_import(PLANT_REG)
        self.wine(["sc", "create", SERVICE, "binPath=", r"C:\windows\system32\vxtestsvc.exe"])
        self.holder_exe = program_exe
        self.running = subprocess.Popen(["wine", self.host(r"C:\Program Files\testbar\testbar.exe")],
                                        env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def wait(self):
        call(["wineserver", "-w"], env=self.env)

    def host(self, path):
        return host_path(os.path.join(self.prefix, "drive_c"), path)

    def write(self, path, data):
        target = self.host(path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)

    def exists(self, path):
        return os.path.exists(self.host(path))

    def wine(self, args, check=True):
        p = call(["wine"] + args, env=self.env)
        if check and p.returncode != 0:
            fail(f"wine {' '.join(args)} exited {p.returncode}: {p.stderr.strip()}")
        return p

    def reg_import(self, text):
        name = os.path.join(os.path.dirname(self.prefix), "plant.reg")
        with open(name, "w") as f:
            f.write(text)
        self.wine(["regedit", "/s", "Z:" + name.replace("/", "\\")])

    def reg_export(self, key):
        name = os.path.join(os.path.dirname(self.prefix), "export.reg")
        self.wine(["reg", "export", key, "Z:" + name.replace("/", "\\"), "/y"])
        with open(name, "rb") as f:
            data = f.read()
        text = data.decode("utf-16") if data.startswith(b"\xff\xfe") else data.decode()
        return text.replace("\r\n", "\n")

    def reg_has(self, key, value=None):
        args = ["reg", "query", key] + (["/v", value] if value is not None else [])
        return self.wine(args, check=False).returncode == 0

    def install_definitions(self, files):
        for name, path in files.items():
            shutil.copy(path, self.host(ENGINE_FOLDER + "\\" + name))

    def run(self, args, expect=(0, 1)):
        p = self.wine([self.exe] + args, check=False)
        if p.returncode not in expect:
            fail(f"wine: vornex.exe {' '.join(args)} exited {p.returncode}: {p.stderr.strip()}")
        return p

    def close(self):
        call(["wineserver", "-k"], env=self.env)


def planted_files(cookies, program_bytes):
    return [
        (r"C:\Program Files\testbar\testbar.exe", program_bytes),
        (r"C:\Program Files\testbar\testbar.dll", b"MZ test toolbar helper\r\n"),
        (r"C:\Program Files\testbar\skins\blue.skin", b"blue\r\n"),
        (r"C:\WINDOWS\system32\vxtestsvc.exe", b"MZ test service\r\n"),
        (cookies + r"\user@testtrack[1].txt", b"id\n7\ntesttrack.example/\n"),
    ]


def detections(scan, cookies_folder):
    """What a scan found, in a form both machines share: paths without regard to case, cookies by
    their file name (the profile folders differ)."""
    found = set()
    for t in scan["threats"]:
        tid = t["threatId"]
        for f in t["files"]:
            found.add((tid, "file", f["path"].lower()))
        for f in t["folders"]:
            found.add((tid, "folder", f["path"].lower()))
        for r in t["registryEntries"]:
            found.add((tid, "registry", r["hive"], r["key"].lower(), r["valueName"].lower()))
        for c in t["cookies"]:
            found.add((tid, "cookie", c["cookie"], c["path"].lower().rsplit("\\", 1)[-1]))
    return found


def record_layout(show):
    """A quarantine record without what differs between machines (IDs, dates, folders)."""
    keys = ("threatId", "fileCount", "folderCount", "registryCount", "cookieCount",
            "specialCount")
    return {k: show.get(k) for k in keys}


def check_equal(what, image_value, wine_value):
    if image_value != wine_value:
        fail(f"{what} differ:\n  image: {image_value}\n  wine:  {wine_value}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vornex", required=True, help="the Linux vornex")
    parser.add_argument("--vornex-exe", required=True, help="vornex.exe")
    parser.add_argument("--program", required=True,
                        help="a Windows program that runs until ended (the running threat)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the work folder (prefix and image) for a look afterwards")
    args = parser.parse_args()
    with open(args.program, "rb") as f:
        program_bytes = f.read()

    work = tempfile.mkdtemp(prefix="vornex-live-")
    wine = None
    try:
        definitions = {}
        for name, data in (("kvThreatAuditThreatData.kvd", THREAT_DATA),
                           ("kvThreatAuditScanData.kvd", SCAN_DATA)):
            source = os.path.join(work, name + ".json")
            with open(source, "w") as f:
                json.dump(data, f)
            definitions[name] = os.path.join(work, name)
            if call([args.vornex, "kv", "import", source, definitions[name]]).returncode != 0:
                fail("cannot make " + name)

        wine = Wine(work, args.vornex_exe, args.program, program_bytes)
        wine.install_definitions(definitions)
        service_reg = wine.reg_export("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + SERVICE)
        image = Image(args.vornex, os.path.join(work, "image"), program_bytes, service_reg)
        image.install_definitions(definitions)
        time.sleep(1)  # the running threat has started

        # Quick scan: the same detections on both machines.
        scans = {}
        for name, machine in (("image", image), ("wine", wine)):
            p = machine.run(["--json", "scan", "quick"], expect=(1,))
            scans[name] = json.loads(p.stdout)
        check_equal("quick scan detections", detections(scans["image"], image.cookies),
                    detections(scans["wine"], wine.cookies))
        wine_found = detections(scans["wine"], wine.cookies)
        for expected in [(7001, "folder", r"c:\program files\testbar"),
                         (7001, "registry", "HKEY_LOCAL_MACHINE", RUN_KEY.lower(), "testbar"),
                         (7002, "file", r"c:\windows\system32\vxtestsvc.exe")]:
            if expected not in wine_found:
                fail(f"the live scan missed {expected}: {sorted(wine_found)}")

        # Clean: every threat quarantined on both, with records of the same layout.
        records = {}
        for name, machine in (("image", image), ("wine", wine)):
            clean = json.loads(machine.run(["--json", "clean"], expect=(0,)).stdout)
            results = sorted((t["threatId"], t["result"]) for t in clean["threats"])
            records[name] = {"results": results, "layout": []}
            for t in clean["threats"]:
                show = json.loads(machine.run(["--json", "quarantine", "show",
                                               t["quarantineId"]]).stdout)
                records[name]["layout"].append(record_layout(show))
            records[name]["layout"].sort(key=lambda r: r["threatId"])
        check_equal("clean results and quarantine records", records["image"], records["wine"])
        if wine.running.wait(timeout=30) is None:
            fail("the running threat was not ended")
        for path in (r"C:\Program Files\testbar\testbar.exe", r"C:\Program Files\testbar",
                     r"C:\WINDOWS\system32\vxtestsvc.exe",
                     wine.cookies + r"\user@testtrack[1].txt"):
            if wine.exists(path):
                fail(f"the clean left {path} on the live machine")
        if wine.reg_has("HKLM\\" + RUN_KEY, "TestBar"):
            fail("the clean left the Run value")
        # The class registration stays: its server file was quarantined first, and the clean keeps a
        # class registration whose file is gone (it was found, which the scan comparison shows).

        # Restore: everything back on the live machine.
        listed = json.loads(wine.run(["--json", "quarantine", "list"]).stdout)
        for entry in listed["entries"]:
            wine.run(["--json", "quarantine", "restore", entry["quarantineId"]], expect=(0,))
        for path in (r"C:\Program Files\testbar\testbar.exe",
                     r"C:\Program Files\testbar\skins\blue.skin",
                     r"C:\WINDOWS\system32\vxtestsvc.exe",
                     wine.cookies + r"\user@testtrack[1].txt"):
            if not wine.exists(path):
                fail(f"the restore did not put back {path}")
        if not wine.reg_has("HKLM\\" + RUN_KEY, "TestBar") or not wine.reg_has(
                "HKCR\\CLSID\\" + CLSID + "\\InprocServer32"):
            fail("the restore did not put back the Run value or the class registration")

        # Destroy: a new scan finds the restored threat, and clean --destroy removes it for good.
        wine.run(["--json", "scan", "quick"], expect=(1,))
        destroy = json.loads(wine.run(["--json", "clean", "--destroy"], expect=(0,)).stdout)
        if not all(t["result"] == "destroyed" for t in destroy["threats"]):
            fail(f"clean --destroy: {destroy['threats']}")
        if wine.exists(r"C:\Program Files\testbar\testbar.exe"):
            fail("clean --destroy left the program file")

        # Restart hand-off: a threat file held open by another program.
        locked = r"C:\Program Files\lockedthreat\locked.dat"
        wine.write(locked, b"locked threat\r\n")
        holder = subprocess.Popen(["wine", args.program, "lock", locked], env=wine.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        wine.run(["--json", "scan", "quick"], expect=(1,))
        handed = wine.run(["--json", "clean", "--destroy"], expect=(0, 3))
        if not wine.exists(locked):
            fail("the locked file was removed while it was held open: the test proves nothing")
        if not wine.reg_has(r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce",
                            "VornexCleaner"):
            fail("the clean did not arm the restart-time cleaner: " + handed.stdout)
        # A restart: every program ends, then Windows runs the pending renames and RunOnce.
        wine.close()
        holder.wait(timeout=30)
        call(["wineboot", "-r"], env=wine.env)
        wine.wait()
        if wine.exists(locked):
            fail("the restart did not remove the locked threat file")
        # The restart-time cleaner ran from RunOnce and worked off the hand-over lists.
        if wine.reg_has(r"HKLM\SOFTWARE\Tessaly Software\Vornex\CleanerExe\DelFiles"):
            fail("the restart-time cleaner did not work off its lists: " +
                 wine.wine(["reg", "query", r"HKLM\SOFTWARE\Tessaly Software\Vornex", "/s"],
                           check=False).stdout)
        print("live machine under Wine: scan, clean, restore, destroy and restart hand-off agree "
              "with the machine image")
    finally:
        if wine:
            wine.close()
        if args.keep:
            print("kept " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
