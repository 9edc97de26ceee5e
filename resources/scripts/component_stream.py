"""Writer of the binary component stream that carries the window's stored form data.

Property names are one length byte and ASCII; values are one tag byte and their content, numbers
little-endian. Integers take the smallest of the 1-, 2- and 4-byte forms; a string is UTF-16 when its
UTF-8 form is at least twice its UTF-16 length, else UTF-8 when it is not plain ASCII, else a one-byte
string (long form from 256 bytes on).
"""

import struct

END_OF_LIST, LIST, INT8, INT16, INT32 = 0, 1, 2, 3, 4
STRING, IDENT, FALSE, TRUE, LSTRING, WSTRING, UTF8STRING = 6, 7, 8, 9, 12, 18, 20

SCRAMBLE_KEY = 0x1F
FILLER_FIRST, FILLER_LAST = 0x21, 0x7E


def short_name(name):
    data = name.encode("ascii")
    assert len(data) <= 255
    return bytes((len(data),)) + data


def integer(value):
    if -128 <= value <= 127:
        return bytes((INT8,)) + struct.pack("<b", value)
    if -32768 <= value <= 32767:
        return bytes((INT16,)) + struct.pack("<h", value)
    return bytes((INT32,)) + struct.pack("<i", value)


def string(text):
    utf8 = text.encode("utf-8")
    utf16 = text.encode("utf-16-le")
    units = len(utf16) // 2
    if len(utf8) >= 2 * units:
        return bytes((WSTRING,)) + struct.pack("<I", units) + utf16
    if any(b >= 0x80 for b in utf8):
        return bytes((UTF8STRING,)) + struct.pack("<I", len(utf8)) + utf8
    if len(utf8) >= 256:
        return bytes((LSTRING,)) + struct.pack("<I", len(utf8)) + utf8
    return bytes((STRING, len(utf8))) + utf8


def boolean(value):
    return bytes((TRUE if value else FALSE,))


def ident(name):
    return bytes((IDENT,)) + short_name(name)


def scramble_line(line, rng):
    out = []
    for character in line:
        out.append(chr(rng.randrange(FILLER_FIRST, FILLER_LAST + 1)))
        out.append(chr(ord(character) ^ SCRAMBLE_KEY))
    return "".join(out)


def common_properties(c):
    data = b""
    for name in ("ID", "ModuleType", "HardwareVersion", "SoftwareVersion"):
        data += short_name(name) + integer(c[name])
    data += short_name("FileName") + string(c["FileName"])
    data += short_name("UpdateOnOpen") + boolean(c["UpdateOnOpen"])
    data += short_name("DoOpenFile") + ident("OpenFileNow")
    data += short_name("DoUpdateFile") + ident("UpdateFileNow")
    return data


def designer_position(c):
    return short_name("Left") + integer(c["Left"]) + short_name("Top") + integer(c["Top"])


def string_container(c, held_lines):
    data = common_properties(c)
    data += short_name("Secure") + boolean(c["Secure"])
    data += short_name("LineCount") + integer(len(held_lines))
    data += designer_position(c)
    data += short_name("StringList") + bytes((LIST,))
    data += b"".join(string(line) for line in held_lines) + bytes((END_OF_LIST,))
    return data + bytes((END_OF_LIST,))


def binary_container(c, block):
    data = common_properties(c)
    data += short_name("DataSize") + integer(len(block))
    data += designer_position(c)
    data += short_name("Data") + struct.pack("<I", len(block)) + block
    return data + bytes((END_OF_LIST,))


def form(root_class, root_name, children):
    """children: (class name, object name, property list bytes)."""
    data = b"TPF0" + short_name(root_class) + short_name(root_name) + bytes((END_OF_LIST,))
    for class_name, name, properties in children:
        data += short_name(class_name) + short_name(name) + properties + bytes((END_OF_LIST,))
    return data + bytes((END_OF_LIST,))
