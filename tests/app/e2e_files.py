"""Files the end-to-end runs write for the program: solid-colour PNG pictures
and archives of stored members (RAR 2.x layout, written by hand).

usage from Python:  from e2e_files import png, stored_archive, blank_png, png_header_only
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


def _chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def _grey_header(w, h):
    return b'\x89PNG\r\n\x1a\n' + _chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0))


def blank_png(w, h):
    """A valid 8-bit greyscale PNG of w x h black pixels, packed a group of
    rows at a time: each group ends with a full flush, after which deflate
    starts afresh, so every group after the first packs to the same bytes and
    is repeated instead of packed again (30000 x 30000 takes under a second
    and about 900 KB). An empty final block and the Adler-32 of the zeros end
    the stream."""
    row = bytes(w + 1)
    group = 256
    z = zlib.compressobj(9)
    def pack(rows):
        out = b''.join(z.compress(row) for _ in range(rows))
        return out + z.flush(zlib.Z_FULL_FLUSH)
    first = min(h, group)
    idat = [pack(first)]
    done = first
    if h - done >= group:
        repeated = pack(group)
        while h - done >= group:
            idat.append(repeated)
            done += group
    if h > done:
        idat.append(pack(h - done))
    adler = ((len(row) * h) % 65521) << 16 | 1
    idat.append(b'\x03\x00' + struct.pack('>I', adler))
    return _grey_header(w, h) + _chunk(b'IDAT', b''.join(idat)) + _chunk(b'IEND', b'')


def png_header_only(w, h):
    """The signature and a header claiming w x h pixels, then a few bytes of
    image data: far too little for any such picture."""
    return _grey_header(w, h) + _chunk(b'IDAT', zlib.compress(bytes(2))) + _chunk(b'IEND', b'')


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
