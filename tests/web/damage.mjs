// Damages one member of a RAR 2.x archive in place of the real thing a bad
// download or a bad disk would do: bytes in the middle of the member's
// packed data are inverted, while every block header stays intact, so the
// archive still lists and only that member fails to come out.
//
// The walk: a 7-byte marker, the main header, then blocks of
// {crc u16, type u8, flags u16, size u16[, data size u32 when flags & 0x8000]};
// a file block (type 0x74) holds its name at offset 32 (length u16 at 26).

const kMarkerSize = 7;
const kFileBlock = 0x74;
const kLongBlock = 0x8000;

export function memberData(archive, wanted) {
  let at = kMarkerSize;
  at += archive.readUInt16LE(at + 5);   // the main header
  while (at + 7 <= archive.length) {
    const type = archive[at + 2];
    const flags = archive.readUInt16LE(at + 3);
    const headSize = archive.readUInt16LE(at + 5);
    if (headSize < 7) break;
    const dataSize = flags & kLongBlock ? archive.readUInt32LE(at + 7) : 0;
    if (type === kFileBlock) {
      const nameSize = archive.readUInt16LE(at + 26);
      const name = archive.toString('latin1', at + 32, at + 32 + nameSize);
      if (name.toLowerCase() === wanted.toLowerCase()) return { offset: at + headSize, size: dataSize };
    }
    at += headSize + dataSize;
  }
  throw new Error(`no member ${wanted} in the archive`);
}

// Returns a copy of `archive` with `count` bytes in the middle of the
// member's packed data inverted.
export function damageMember(archive, name, count = 64) {
  const { offset, size } = memberData(archive, name);
  if (size < count * 2) throw new Error(`member ${name} is too small to damage (${size} bytes)`);
  const copy = Buffer.from(archive);
  const from = offset + Math.floor(size / 2);
  for (let i = from; i < from + count; ++i) copy[i] ^= 0xff;
  return copy;
}
