#!/usr/bin/env python3
# Generates the COM glue of every class of the type library from its description
# (typelib/kvASThreatAudit.idl): one automation object per class whose methods convert their
# arguments, call the engine's C++ member of the same name and convert the result; the bridges
# that pass the engine's events on to the callers' sinks; the wrapper table and the creatable
# classes. It also writes the list of the members it serves, which the type library check compares
# with the compiled library.
#
#   make_glue.py --idl kvASThreatAudit.idl --source-root REPO --output glue.cpp --members list.txt

import argparse
import os
import re
import sys

HEADER_FOLDERS = ["engine", "catalog", "scan", "clean", "quarantine", "history", "platform"]
LIBRARY = "kvASThreatAudit"


class Param:
    def __init__(self, attrs, type_, name):
        self.attrs = attrs
        self.type = type_  # e.g. "BSTR", "VARIANT_BOOL*", "_Scan**"
        self.name = name

    @property
    def is_in(self):
        return "in" in self.attrs and "out" not in self.attrs

    @property
    def is_inout(self):
        return "in" in self.attrs and "out" in self.attrs

    @property
    def is_retval(self):
        return "retval" in self.attrs


class Method:
    def __init__(self, attrs, name, params):
        self.attrs = attrs
        self.name = name
        self.params = params
        self.dispid = int(re.search(r"\bid\((-?\d+)\)", attrs).group(1))
        if "propget" in attrs:
            self.kind = "propget"
        elif "propputref" in attrs:
            self.kind = "propputref"
        elif "propput" in attrs:
            self.kind = "propput"
        else:
            self.kind = "method"

    @property
    def cpp_name(self):
        prefix = {"propget": "get_", "propput": "put_", "propputref": "putref_", "method": ""}
        return prefix[self.kind] + self.name


def split_params(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    params = []
    for part in parts:
        m = re.match(r"\s*\[([^\]]*)\]\s*(\w+)\s*(\**)\s*(\w+)\s*$", part, re.S)
        if not m:
            raise ValueError("cannot read parameter: " + part)
        attrs = {a.strip().split("(")[0] for a in m.group(1).split(",")}
        params.append(Param(attrs, m.group(2) + m.group(3), m.group(4)))
    return params


def parse(idl):
    text = re.sub(r"//[^\n]*", "", idl)
    interfaces, events, coclasses = {}, {}, []
    for m in re.finditer(r"interface\s+(_\w+)\s*:\s*IDispatch\s*\{(.*?)\n\s*\};", text, re.S):
        interfaces[m.group(1)] = [
            Method(a, n, split_params(p))
            for a, n, p in re.findall(r"\[([^\]]*)\]\s*HRESULT\s+(\w+)\s*\(([^;]*)\)\s*;", m.group(2))]
    for m in re.finditer(r"dispinterface\s+(__\w+)\s*\{(.*?)\n\s*\};", text, re.S):
        events[m.group(1)] = [
            Method(a, n, split_params(p))
            for a, n, p in re.findall(r"\[([^\]]*)\]\s*void\s+(\w+)\s*\(([^;]*)\)\s*;", m.group(2))]
    for m in re.finditer(r"\[([^\]]*)\]\s*coclass\s+(\w+)\s*\{(.*?)\};", text, re.S):
        default = re.search(r"\[default\]\s*interface\s+(_\w+)", m.group(3)).group(1)
        source = re.search(r"\[default,\s*source\]\s*dispinterface\s+(__\w+)", m.group(3))
        coclasses.append((m.group(2), default, source.group(1) if source else None,
                          "noncreatable" not in m.group(1)))
    return interfaces, events, coclasses


def find_headers(root, names):
    """{class name: header path relative to root} of the engine's C++ classes."""
    found = {}
    for folder in HEADER_FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if d not in ("os", "emulated", "testdata",
                                                                   "win32"))
            for name in sorted(filenames):
                if not name.endswith(".h"):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for cls in names:
                    if cls not in found and re.search(r"\bclass\s+" + cls + r"\b[^;{]*\{", text):
                        found[cls] = os.path.relpath(path, root).replace(os.sep, "/")
    return found


def com_type(t):
    """The widl header's spelling of an IDL type."""
    base = t.rstrip("*")
    stars = t[len(base):]
    spelled = {"long": "LONG", "short": "SHORT"}.get(base, base)
    if base.startswith("en") or base.startswith("_"):
        spelled = "::" + base  # the header's global names, not the engine's
    return spelled + (" " + stars if stars else "")


def in_value(p):
    """C++ expression that turns an [in] COM argument into the engine's value."""
    base = p.type.rstrip("*")
    if p.type == "BSTR":
        return "FromBstr(%s)" % p.name
    if p.type == "VARIANT_BOOL":
        return "FromVariantBool(%s)" % p.name
    if p.type == "long":
        return "static_cast<int32_t>(%s)" % p.name
    if p.type == "short":
        return "static_cast<int16_t>(%s)" % p.name
    if p.type == "DATE":
        return "FromDate(%s)" % p.name
    if p.type == "VARIANT":
        return "FromVariant(%s)" % p.name
    if base.startswith("en") and p.type == base:
        return "EnumArg(%s)" % p.name
    if p.type.endswith("*") and p.type.count("*") == 1 and (base.startswith("_") or
                                                            base == "IDispatch"):
        return "ObjectArg(%s)" % p.name
    raise ValueError("no conversion for [in] %s %s" % (p.type, p.name))


def out_statement(p, value):
    """C++ statement that stores the engine's value into an [out, retval] COM argument."""
    base = p.type.rstrip("*")
    if p.type == "BSTR*":
        return "*%s = ToBstr(%s);" % (p.name, value)
    if p.type == "VARIANT_BOOL*":
        return "*%s = ToVariantBool(%s);" % (p.name, value)
    if p.type == "long*":
        return "*%s = static_cast<LONG>(%s);" % (p.name, value)
    if p.type == "short*":
        return "*%s = static_cast<SHORT>(%s);" % (p.name, value)
    if p.type == "DATE*":
        return "*%s = ToDate(%s);" % (p.name, value)
    if p.type == "VARIANT*":
        return "ToVariant(Variant(%s), %s);" % (value, p.name)
    if base.startswith("en") and p.type == base + "*":
        return "*%s = static_cast<::%s>(%s);" % (p.name, base, value)
    if p.type == "IDispatch**":
        return "*%s = DispatchOf(%s);" % (p.name, value)
    if base.startswith("_") and p.type == base + "**":
        return "Check(ToInterface(%s, %s));" % (value, p.name)
    raise ValueError("no conversion for [out] %s %s" % (p.type, p.name))


def method_body(m):
    lines = []
    args, after = [], []
    retval = None
    for p in m.params:
        if p.is_retval:
            retval = p
        elif p.is_inout:
            # The caller's variable; an optional one may be missing (a null pointer).
            read, write, kind = {
                "VARIANT_BOOL*": ("FromVariantBool(*%s)", "*{0} = ToVariantBool({0}_value);", "bool"),
                "BSTR*": ("FromBstr(*%s)", "SysFreeString(*{0});\n*{0} = ToBstr({0}_value);",
                          "std::string"),
                "long*": ("static_cast<int32_t>(*%s)", "*{0} = static_cast<LONG>({0}_value);",
                          "int32_t"),
            }[p.type]
            lines.append("%s %s_value = %s ? %s : %s{};" % (kind, p.name, p.name, read % p.name,
                                                          kind))
            args.append("%s_value" % p.name)
            after.append("if (%s) {" % p.name)
            after += ["  " + line for line in write.format(p.name).split("\n")]
            after.append("}")
        else:
            args.append(in_value(p))
    if retval:
        lines.insert(0, "Need(%s);" % retval.name)
    call = "engine_->%s(%s)" % (m.name, ", ".join(args))
    if retval:
        lines.append(out_statement(retval, call))
    else:
        lines.append(call + ";")
    lines.extend(after)
    return lines


def event_raise(m):
    """Body of the bridge method that raises event m on the connection point."""
    lines = ["if (!point_) return;",
             "std::vector<VARIANT> args(%d);" % len(m.params)]
    after = []
    for i, p in enumerate(m.params):
        arg = "args[%d]" % i
        if p.type == "BSTR":
            lines.append("V_VT(&%s) = VT_BSTR;" % arg)
            lines.append("V_BSTR(&%s) = ToBstr(%s);" % (arg, p.name))
        elif p.type == "long" or (p.type.startswith("en") and "*" not in p.type):
            lines.append("V_VT(&%s) = VT_I4;" % arg)
            lines.append("V_I4(&%s) = static_cast<LONG>(%s);" % (arg, p.name))
        elif p.type == "VARIANT_BOOL*" and p.is_inout:
            lines.insert(0, "VARIANT_BOOL %s_value = ToVariantBool(%s);" % (p.name, p.name))
            lines.append("V_VT(&%s) = VT_BYREF | VT_BOOL;" % arg)
            lines.append("V_BOOLREF(&%s) = &%s_value;" % (arg, p.name))
            after.append("%s = FromVariantBool(%s_value);" % (p.name, p.name))
        else:
            raise ValueError("no event conversion for " + p.type)
    lines.append("point_->Raise(%d, std::move(args));" % m.dispid)
    return lines + after


def event_param(p):
    if p.type == "BSTR":
        return "const std::string& " + p.name
    if p.type == "long":
        return "int32_t " + p.name
    if p.type == "VARIANT_BOOL*":
        return "bool& " + p.name
    if p.type.startswith("en"):
        return "vornex::%s %s" % (p.type, p.name)
    raise ValueError("no event parameter for " + p.type)


def generate(interfaces, events, coclasses, headers):
    out = ["// Generated from kvASThreatAudit.idl by com/make_glue.py; do not edit.",
           "#include \"com/glue.h\"", ""]
    for path in sorted(set(headers.values())):
        out.append("#include \"%s\"" % path)
    out += ["", "namespace vornex::com {", "", "namespace {", ""]

    for name, default, source, _ in coclasses:
        if source:
            out.append("// Passes the engine's %s events on to the callers' sinks." % source)
            out.append("class %sBridge : public vornex::%s {" % (source[2:], source))
            out.append(" public:")
            out.append("  explicit %sBridge(ConnectionPoint* point) : point_(point) {}" % source[2:])
            out.append("  void Detach() { point_ = nullptr; }")
            for m in events[source]:
                out.append("  void %s(%s) override {" % (
                    m.name, ", ".join(event_param(p) for p in m.params)))
                out += ["    " + line for line in event_raise(m)]
                out.append("  }")
            out.append("")
            out.append(" private:")
            out.append("  ConnectionPoint* point_;")
            out.append("};")
            out.append("")

    for name, default, source, _ in coclasses:
        engine = "vornex::" + name
        if source:
            base = "EventSourceObject<%s, %s, %sBridge>" % (default, engine, source[2:])
            ctor = "%s(std::move(engine), L\"%s.%s\", __uuidof(::%s), __uuidof(::%s))" % (
                base, LIBRARY, name, name, source)
        else:
            base = "Dispatch<%s>" % default
            ctor = "%s(engine, L\"%s.%s\")" % (base, LIBRARY, name)
        out.append("class %sObject : public %s {" % (name, base))
        out.append(" public:")
        if source:
            out.append("  explicit %sObject(std::shared_ptr<%s> engine) : %s {}" % (
                name, engine, ctor))
        else:
            out.append("  explicit %sObject(std::shared_ptr<%s> engine)" % (name, engine))
            out.append("      : %s, engine_(std::move(engine)) {}" % ctor)
        for m in interfaces[default]:
            params = ", ".join("%s %s" % (com_type(p.type), p.name) for p in m.params)
            out.append("  HRESULT STDMETHODCALLTYPE %s(%s) override {" % (m.cpp_name, params))
            if m.kind == "propget":
                (retval,) = m.params
                out.append("    return Call([&] {")
                out.append("      Need(%s);" % retval.name)
                out.append("      " + out_statement(retval, "engine_->%s()" % m.name))
                out.append("    });")
            elif m.kind in ("propput", "propputref"):
                (value,) = m.params
                out.append("    return Call([&] { engine_->%s(%s); });" % (m.name, in_value(value)))
            else:
                out.append("    return Call([&] {")
                out += ["      " + line for line in method_body(m)]
                out.append("    });")
            out.append("  }")
        if not source:
            out.append("")
            out.append(" private:")
            if name == "Manager":
                out.append("  EngineStateHold hold_;")
            out.append("  std::shared_ptr<%s> engine_;" % engine)
        out.append("};")
        out.append("")

    for name, _, _, creatable in coclasses:
        if creatable:
            out.append("IDispatch* Create%s() {" % name)
            out.append("  PrepareThread();")
            out.append("  return WrapAs<%sObject, vornex::%s>(std::make_shared<vornex::%s>());" % (
                name, name, name))
            out.append("}")
            out.append("")

    out.append("const ServedClass kServed[] = {")
    for name, _, _, creatable in coclasses:
        if creatable:
            out.append("    {&__uuidof(::%s), &Create%s}," % (name, name))
    out.append("};")
    out.append("")
    out.append("// Every served class's wrapper, so that engine objects reach callers as their class.")
    out.append("const bool registered = [] {")
    for name, _, _, _ in coclasses:
        out.append("  RegisterWrapper(&WrapAs<%sObject, vornex::%s>);" % (name, name))
    out.append("  return true;")
    out.append("}();")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("std::span<const ServedClass> ServedClasses() {")
    out.append("  (void)registered;")
    out.append("  return kServed;")
    out.append("}")
    out.append("")
    out.append("}  // namespace vornex::com")
    return "\n".join(out) + "\n"


def members(interfaces, coclasses):
    """One line per served member: interface, member, kind."""
    lines = []
    for _, default, _, _ in coclasses:
        for m in interfaces[default]:
            lines.append("%s.%s %s" % (default, m.name, m.kind))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idl", required=True)
    parser.add_argument("--source-root")
    parser.add_argument("--output")
    parser.add_argument("--members", required=True)
    args = parser.parse_args()
    with open(args.idl, encoding="utf-8") as f:
        interfaces, events, coclasses = parse(f.read())
    if args.output:
        headers = find_headers(args.source_root, [c[0] for c in coclasses])
        missing = [c[0] for c in coclasses if c[0] not in headers]
        if missing:
            sys.stderr.write("make_glue.py: no C++ class for %s\n" % ", ".join(missing))
            return 1
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(generate(interfaces, events, coclasses, headers))
    with open(args.members, "w", encoding="utf-8", newline="\n") as f:
        f.write(members(interfaces, coclasses))
    return 0


if __name__ == "__main__":
    sys.exit(main())
