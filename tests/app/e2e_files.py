"""Files the end-to-end runs write for the program: solid-colour PNG pictures
and archives of stored members (RAR 2.x layout, written by hand).

usage from Python:  from e2e_files import png, stored_archive
"""
import struct
import zlib

MARKER = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00])


def png(rgb, w=8, h=8):
    """An 8-bit RGB PNG of w x h pixels, all of colour rgb."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def stored_member(name, data):
    """A file header and its data, stored (method 0x30) with its CRC."""
    n = name.encode()
    head = struct.pack('<HBHHIIBIIBBHI', 0, 0x74, 0x8000, 32 + len(n), len(data), len(data), 0,
                       zlib.crc32(data), 0, 20, 0x30, len(n), 0x20)
    return head + n + data


def stored_archive(members):
    """The archive of (name, data) pairs, in order."""
    main_header = struct.pack('<HBHH', 0, 0x73, 0, 13) + bytes(6)
    return MARKER + main_header + b''.join(stored_member(name, data) for name, data in members)
