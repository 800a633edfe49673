#!/usr/bin/env python3
# Writes the component's registration data (kvASThreatAudit.reg) from the compiled type library:
# the type library, every interface, and a class entry with ProgID for every creatable class.
#
#   make_registration.py kvASThreatAudit.tlb kvASThreatAudit.reg

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tlb  # noqa: E402

# The component file in the engine folder of a default installation.
ENGINE_FOLDER = "C:\\Program Files\\Tessaly Software\\Vornex"
COMPONENT_FILE = ENGINE_FOLDER + "\\zelASThreatAudit.dll"
CLASSES_ROOT = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes"
# The system's marshallers: dual interfaces go through the automation marshaller, pure dispatch
# interfaces (the event sources) through the dispatch marshaller.
PS_OA_INTERFACE = "{00020424-0000-0000-C000-000000000046}"
PS_DISPATCH = "{00020420-0000-0000-C000-000000000046}"
HEADER = "Windows Registry Editor Version 5.00"


def _guid(value):
    return "{" + str(value).upper() + "}"


def _text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def registration_text(lib):
    libid = _guid(lib.guid)
    version = "%d.%d" % lib.version
    lines = [HEADER, ""]

    def key(path, default=None, **values):
        lines.append("[" + CLASSES_ROOT + "\\" + path + "]")
        if default is not None:
            lines.append("@=" + _text(default))
        for name, value in values.items():
            lines.append(_text(name) + "=" + _text(value))
        lines.append("")

    key("TypeLib\\" + libid + "\\" + version, lib.helpstring or lib.name)
    key("TypeLib\\" + libid + "\\" + version + "\\0\\" + tlb.SYSKIND_NAMES[lib.syskind],
        COMPONENT_FILE)
    key("TypeLib\\" + libid + "\\" + version + "\\FLAGS", "0")
    key("TypeLib\\" + libid + "\\" + version + "\\HELPDIR", ENGINE_FOLDER)

    for info in lib.types:
        if info.kind != tlb.TKIND_DISPATCH:
            continue
        iid = "Interface\\" + _guid(info.guid)
        proxy = PS_OA_INTERFACE if info.flags & tlb.TYPEFLAG_FDUAL else PS_DISPATCH
        key(iid, info.name)
        key(iid + "\\ProxyStubClsid", proxy)
        key(iid + "\\ProxyStubClsid32", proxy)
        key(iid + "\\TypeLib", libid, Version=version)

    for info in lib.types:
        if info.kind != tlb.TKIND_COCLASS or not info.flags & tlb.TYPEFLAG_FCANCREATE:
            continue
        progid = lib.name + "." + info.name
        clsid = _guid(info.guid)
        key(progid, progid)
        key(progid + "\\Clsid", clsid)
        key("CLSID\\" + clsid, progid)
        key("CLSID\\" + clsid + "\\InprocServer32", COMPONENT_FILE, ThreadingModel="Apartment")
        key("CLSID\\" + clsid + "\\ProgID", progid)
        key("CLSID\\" + clsid + "\\Programmable")
        key("CLSID\\" + clsid + "\\TypeLib", libid)
        key("CLSID\\" + clsid + "\\VERSION", version)

    return "\r\n".join(lines)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_registration.py TLB OUTPUT.reg\n")
        return 2
    with open(argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(registration_text(tlb.read(argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
