# Reader of compiled type libraries (the MSFT format that MIDL and widl write): the library's
# identity and, per type, its kind, GUID, flags, implemented interfaces and members in order.

import struct
import uuid

TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS = range(6)
TYPEFLAG_FCANCREATE = 0x2
TYPEFLAG_FHIDDEN = 0x10
TYPEFLAG_FDUAL = 0x40
TYPEFLAG_FNONEXTENSIBLE = 0x80
TYPEFLAG_FOLEAUTOMATION = 0x100

INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF = 1, 2, 4, 8

PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL = 0x1, 0x2, 0x8
PARAMFLAG_FOPT, PARAMFLAG_FHASDEFAULT = 0x10, 0x20

IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FSOURCE = 0x1, 0x2

SYSKIND_NAMES = {0: "win16", 1: "win32", 2: "mac", 3: "win64"}
POINTER_SIZES = {0: 2, 1: 4, 2: 4, 3: 8}

_HEADER = struct.Struct("<21i")
_TYPEINFO_SIZE = 0x64
_SEGMENT_COUNT = 15
_SEG_TYPEINFO, _SEG_REFTAB, _SEG_GUIDTAB, _SEG_NAMETAB, _SEG_STRINGTAB, _SEG_CUSTDATA = (
    0, 3, 5, 7, 8, 11)
_HELPDLL_FLAG = 0x100
_VT_I2, _VT_I4 = 2, 3


class Function:
    def __init__(self, name, memid, invkind, params, vtable_offset=0):
        self.name = name
        self.vtable_offset = vtable_offset  # bytes from the start of the vtable
        self.memid = memid
        self.invkind = invkind
        self.params = params  # [(name, flags)]


class TypeInfo:
    def __init__(self, name, kind, guid, flags):
        self.name = name
        self.kind = kind
        self.guid = guid
        self.flags = flags
        self.functions = []
        self.constants = []  # [(name, value)] of an enumeration
        self.impltypes = []  # [(index of the implemented type info, impl flags)]


class TypeLibrary:
    def __init__(self, data):
        self._d = data
        header = _HEADER.unpack_from(data, 0)
        if header[0] != 0x5446534D:
            raise ValueError("not an MSFT type library")
        pos = _HEADER.size + (4 if header[5] & _HELPDLL_FLAG else 0)
        count = header[8]
        pos += 4 * count
        self._seg = [struct.unpack_from("<4i", data, pos + 16 * i)[0]
                     for i in range(_SEGMENT_COUNT)]
        self.syskind = header[5] & 0xF
        self.guid = self._guid(header[2])
        self.version = (header[6] & 0xFFFF, (header[6] >> 16) & 0xFFFF)
        self.name = self._name(header[14])
        self.helpstring = self._string(header[9])
        self.types = [self._typeinfo(i) for i in range(count)]

    def by_name(self, name, kind=None):
        for t in self.types:
            if t.name == name and (kind is None or t.kind == kind):
                return t
        return None

    def _i32(self, offset):
        return struct.unpack_from("<i", self._d, offset)[0]

    def _i16(self, offset):
        return struct.unpack_from("<h", self._d, offset)[0]

    def _guid(self, offset):
        if offset < 0:
            return None
        start = self._seg[_SEG_GUIDTAB] + offset
        return uuid.UUID(bytes_le=bytes(self._d[start:start + 16]))

    def _name(self, offset):
        if offset < 0:
            return None
        start = self._seg[_SEG_NAMETAB] + offset
        length = self._i32(start + 8) & 0xFF
        return self._d[start + 12:start + 12 + length].decode("latin-1")

    def _string(self, offset):
        if offset < 0:
            return None
        start = self._seg[_SEG_STRINGTAB] + offset
        length = self._i16(start)
        return self._d[start + 2:start + 2 + length].decode("latin-1")

    def _typeinfo(self, index):
        base = self._seg[_SEG_TYPEINFO] + index * _TYPEINFO_SIZE
        f = struct.unpack_from("<25i", self._d, base)
        info = TypeInfo(self._name(f[13]), f[0] & 0xF, self._guid(f[11]), f[12])
        funcs, variables = f[6] & 0xFFFF, (f[6] >> 16) & 0xFFFF
        if funcs + variables:
            self._members(info, f[1], funcs, variables)
        if info.kind == TKIND_COCLASS:
            self._coclass_impltypes(info, f[21], f[19] & 0xFFFF)
        return info

    def _members(self, info, memoffset, funcs, variables):
        infolen = self._i32(memoffset)
        tables = memoffset + infolen + 4
        total = funcs + variables
        record = memoffset + 4
        for i in range(funcs):
            length = self._i32(record) & 0xFFFF
            fkccic = self._i32(record + 16)
            nargs = self._i16(record + 20)
            params = []
            for j in range(nargs):
                p = record + length - (nargs - j) * 12
                params.append((self._name(self._i32(p + 4)), self._i32(p + 8)))
            info.functions.append(Function(self._name(self._i32(tables + (total + i) * 4)),
                                           self._i32(tables + i * 4), (fkccic >> 3) & 0xF,
                                           params, self._i16(record + 12) & ~1))
            record += length
        for i in range(variables):
            length = self._i32(record) & 0xFFFF
            info.constants.append((self._name(self._i32(tables + (total + funcs + i) * 4)),
                                   self._value(self._i32(record + 16))))
            record += length

    def _value(self, offs_value):
        if offs_value < 0:  # small values are kept inline beside their type
            value = offs_value & 0x3FFFFFF
            return value - 0x4000000 if value & 0x2000000 else value
        start = self._seg[_SEG_CUSTDATA] + offs_value
        vt = self._i16(start)
        if vt == _VT_I2:
            return self._i16(start + 2)
        if vt == _VT_I4:
            return self._i32(start + 2)
        raise ValueError("constant of variant type %d" % vt)

    def _coclass_impltypes(self, info, reftab_offset, count):
        ref = reftab_offset
        for _ in range(count):
            if ref < 0:
                break
            start = self._seg[_SEG_REFTAB] + ref
            reftype, flags, _custdata, onext = struct.unpack_from("<4i", self._d, start)
            info.impltypes.append((reftype // _TYPEINFO_SIZE, flags))
            ref = onext


def read(path):
    with open(path, "rb") as f:
        return TypeLibrary(f.read())
