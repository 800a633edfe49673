#!/usr/bin/env python3
# Checks the compiled type library against the engine's C++ headers and the registration data,
# so that the published interface, the code and kvASThreatAudit.reg cannot drift apart.
#
#   check_typelib.py --tlb kvASThreatAudit.tlb --source-root REPO [--registration FILE.reg]
#
# Checks: every dual interface's members take the vtable slots after IDispatch's; every
# enumeration has the same members and values in the library and in C++; every class's default
# interface names only public members of the C++ class of that name (or its bases); every event
# interface lists the C++ sink's events in order; the registration data is what
# make_registration.py writes for this library; with --served-by, the COM server's generated glue
# serves every member of every class. Prints each mismatch; exit 1 if any.

import argparse
import importlib.util
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_registration  # noqa: E402
import tlb  # noqa: E402

HEADER_FOLDERS = ["engine", "catalog", "scan", "clean", "quarantine", "history", "platform"]
LIBRARY_NAME = "kvASThreatAudit"
NOT_MEMBERS = {"if", "for", "while", "switch", "return", "sizeof", "static_cast", "const_cast",
               "reinterpret_cast", "dynamic_cast", "decltype", "noexcept", "operator"}


INVOKE_KINDS = {tlb.INVOKE_FUNC: "method", tlb.INVOKE_PROPERTYGET: "propget",
                tlb.INVOKE_PROPERTYPUT: "propput", tlb.INVOKE_PROPERTYPUTREF: "propputref"}


def served_members(generator, idl):
    """The members that the COM server's glue generator serves for the description idl."""
    found = importlib.util.spec_from_file_location("make_glue", generator)
    make_glue = importlib.util.module_from_spec(found)
    found.loader.exec_module(make_glue)
    with open(idl, encoding="utf-8") as f:
        interfaces, _, coclasses = make_glue.parse(f.read())
    return set(make_glue.members(interfaces, coclasses).splitlines())


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def read_headers(root):
    texts = []
    for folder in HEADER_FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in ("os", "emulated", "testdata"))
            for name in sorted(filenames):
                if name.endswith(".h"):
                    with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                        texts.append(strip_comments(f.read()))
    return "\n".join(texts)


def braced(text, open_pos):
    """The text between the brace at open_pos and its match."""
    depth = 0
    for i in range(open_pos, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[open_pos + 1:i]
    raise ValueError("unbalanced braces")


def cpp_enums(text):
    """{enum name: {member: value}} of the en* enumerations, with constants that convert to them."""
    enums = {}
    for m in re.finditer(r"\benum\s+(en\w+)\s*:\s*\w+\s*\{", text):
        members = {}
        value = -1
        for item in braced(text, m.end() - 1).split(","):
            name, _, given = (part.strip() for part in item.partition("="))
            if name:
                value = int(given, 0) if given else value + 1
                members[name] = value
        enums[m.group(1)] = members
    # A member shared by two enumerations is a constant of a struct that converts to each.
    for m in re.finditer(r"\binline\s+constexpr\s+(\w+)\s+(\w+)\s*\{\s*\}\s*;", text):
        struct_match = re.search(r"\bstruct\s+" + m.group(1) + r"\s*\{", text)
        if not struct_match:
            continue
        body = braced(text, struct_match.end() - 1)
        for op in re.finditer(
                r"operator\s+(en\w+)\s*\(\s*\)\s*const\s*\{\s*return\s+static_cast<\1>\(\s*(-?\w+)\s*\)",
                body):
            enums.setdefault(op.group(1), {})[m.group(2)] = int(op.group(2), 0)
    return enums


def cpp_classes(text):
    """{class name: (base names, public member names in order of declaration)}."""
    classes = {}
    pattern = re.compile(r"\b(class|struct)\s+(\w+)\s*(?:final\s*)?(?::([^{;]*))?\{")
    for m in pattern.finditer(text):
        body = braced(text, m.end() - 1)
        bases = re.findall(r"(?:public|protected|private)?\s*([\w:]+)", m.group(3) or "")
        bases = [b.split("::")[-1] for b in bases if b not in ("public", "protected", "private")]
        public = m.group(1) == "struct"
        names = []
        depth = 0
        for token in re.finditer(r"\b(public|private|protected)\s*:|[{}]|\b(\w+)\s*\(", body):
            if token.group(0) in "{}":
                depth += 1 if token.group(0) == "{" else -1
            elif token.group(1) and depth == 0:
                public = token.group(1) == "public"
            elif token.group(2) and depth == 0 and public and token.group(2) not in NOT_MEMBERS:
                if token.group(2) not in names:
                    names.append(token.group(2))
        classes.setdefault(m.group(2), (bases, names))
    return classes


def public_members(classes, name):
    bases, names = classes[name]
    members = set(names)
    for base in bases:
        if base in classes:
            members |= public_members(classes, base)
    return members


def check(lib, headers, registration, served=None):
    errors = []
    if lib.name != LIBRARY_NAME or lib.version != (1, 0):
        errors.append("library is %s %d.%d, expected %s 1.0" % ((lib.name,) + lib.version +
                                                                (LIBRARY_NAME,)))

    # Early-bound callers and ITypeInfo::Invoke call a dual interface's members by their vtable
    # slots: IUnknown's three and IDispatch's four come first, then the members in order.
    pointer = tlb.POINTER_SIZES.get(lib.syskind, 4)
    for info in lib.types:
        if info.kind != tlb.TKIND_DISPATCH or not info.flags & tlb.TYPEFLAG_FDUAL:
            continue
        slots = [f.vtable_offset // pointer for f in info.functions]
        if slots != list(range(7, 7 + len(slots))):
            errors.append("%s: vtable slots %s, expected 7 onwards" % (info.name, slots[:4]))

    enums = cpp_enums(headers)
    described = {t.name: t for t in lib.types if t.kind == tlb.TKIND_ENUM}
    for name in sorted(set(enums) | set(described)):
        if name not in described:
            errors.append("enumeration %s is in the C++ headers but not in the library" % name)
        elif name not in enums:
            errors.append("enumeration %s is in the library but not in the C++ headers" % name)
        else:
            in_library = dict(described[name].constants)
            for member in sorted(set(in_library) | set(enums[name])):
                a, b = in_library.get(member), enums[name].get(member)
                if a != b:
                    errors.append("%s.%s: library %s, C++ %s" % (name, member, a, b))

    classes = cpp_classes(headers)
    for coclass in (t for t in lib.types if t.kind == tlb.TKIND_COCLASS):
        if coclass.name not in classes:
            errors.append("class %s has no C++ class" % coclass.name)
            continue
        default = [lib.types[i] for i, flags in coclass.impltypes
                   if flags == tlb.IMPLTYPEFLAG_FDEFAULT]
        source = [lib.types[i] for i, flags in coclass.impltypes
                  if flags == tlb.IMPLTYPEFLAG_FDEFAULT | tlb.IMPLTYPEFLAG_FSOURCE]
        if len(default) != 1 or default[0].name != "_" + coclass.name:
            errors.append("class %s: default interface is not _%s" % (coclass.name, coclass.name))
            continue
        members = public_members(classes, coclass.name)
        for function in default[0].functions:
            if function.name not in members:
                errors.append("%s.%s is not a public member of the C++ class" %
                              (coclass.name, function.name))
        for events in source:
            sink = classes.get(events.name)
            expected = [f.name for f in events.functions]
            if sink is None or [n for n in sink[1] if n in expected] != expected:
                errors.append("events %s: C++ sink declares %s, library %s" %
                              (events.name, sink[1] if sink else "nothing", expected))

    # The COM server's generated glue serves every member of every class's default interface.
    if served is not None:
        expected = set()
        for coclass in (t for t in lib.types if t.kind == tlb.TKIND_COCLASS):
            for i, flags in coclass.impltypes:
                if flags == tlb.IMPLTYPEFLAG_FDEFAULT:
                    for f in lib.types[i].functions:
                        expected.add("%s.%s %s" % (lib.types[i].name, f.name, INVOKE_KINDS[f.invkind]))
        for line in sorted(expected - served):
            errors.append("served classes lack " + line)
        for line in sorted(served - expected):
            errors.append("served classes have %s, which the library lacks" % line)

    if registration is not None and registration != make_registration.registration_text(lib):
        errors.append("registration data differs from the library; regenerate it with "
                      "make_registration.py")
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tlb", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--registration")
    parser.add_argument("--served-by", help="the COM glue generator (com/make_glue.py)")
    parser.add_argument("--idl", help="the description the glue generator reads")
    args = parser.parse_args()
    served = served_members(args.served_by, args.idl) if args.served_by else None
    registration = None
    if args.registration:
        with open(args.registration, encoding="utf-8", newline="") as f:
            registration = f.read()
    errors = check(tlb.read(args.tlb), read_headers(args.source_root), registration, served)
    for e in errors:
        print("typelib: " + e)
    if not errors:
        print("typelib: the library, the C++ headers and the registration data agree")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
