#!/usr/bin/env python3
# Turns the component's registration data (typelib/kvASThreatAudit.reg) into the C++ table that
# DllRegisterServer writes and DllUnregisterServer removes, so that the DLL registers exactly
# that data. The default installation's component file and engine folder in the data become
# markers that the DLL replaces by its own path and folder.
#
#   make_registration_table.py kvASThreatAudit.reg registration_table.inc

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "typelib"))
import make_registration  # noqa: E402

ROOT = make_registration.CLASSES_ROOT + "\\"


def unquote(text):
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise ValueError("not a quoted text: " + text)
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        if body[i] == "\\":
            i += 1
        out.append(body[i])
        i += 1
    return "".join(out)


def split_value(line):
    """(name or None for the default value, data) of one value line."""
    if line.startswith("@="):
        return None, unquote(line[2:])
    # "name"="data": the name ends at the first unescaped quote followed by '='.
    i = 1
    while i < len(line):
        if line[i] == "\\":
            i += 2
            continue
        if line[i] == '"':
            break
        i += 1
    return unquote(line[:i + 1]), unquote(line[i + 2:])


def entries(text):
    """[(key below the classes root, value name or None, data or None, kind)] in file order."""
    lines = text.split("\r\n")
    if lines[0] != make_registration.HEADER:
        raise ValueError("not registration data")
    result, key, has_value = [], None, False
    for line in lines[1:] + [""]:
        if line.startswith("["):
            path = line[1:-1]
            if not path.startswith(ROOT):
                raise ValueError("key outside the classes root: " + path)
            key, has_value = path[len(ROOT):], False
        elif line == "":
            if key is not None and not has_value:
                result.append((key, None, None, "KeyOnly"))
            key = None
        else:
            name, data = split_value(line)
            kind = "Text"
            if data == make_registration.COMPONENT_FILE:
                kind, data = "ComponentFile", ""
            elif data == make_registration.ENGINE_FOLDER:
                kind, data = "EngineFolder", ""
            result.append((key, name, data, kind))
            has_value = True
    return result


def wide(text):
    if text is None:
        return "nullptr"
    return 'L"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_registration_table.py INPUT.reg OUTPUT.inc\n")
        return 2
    with open(argv[1], encoding="utf-8", newline="") as f:
        rows = entries(f.read())
    out = ["// Generated from kvASThreatAudit.reg by com/make_registration_table.py; do not edit.",
           "// {key below HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes, value name (nullptr: the default",
           "// value), data, kind}"]
    for key, name, data, kind in rows:
        out.append("{%s, %s, %s, RegistryData::%s}," % (wide(key), wide(name), wide(data), kind))
    with open(argv[2], "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
