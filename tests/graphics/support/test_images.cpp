/*
 * Builds picture files and archives in memory, and gives tests a temporary folder to put them in.
 * Ordinary pictures go through libpng and libjpeg, while the blank and header-only PNGs are put
 * together chunk by chunk, so that their size can be far beyond the pixels ever held.
 * MakeStoredArchive wraps such bytes as members, and WriteFile puts the result on disk, in the
 * temporary folder when the path is relative and a ScopedWorkDir is alive. Archive fields are
 * written low byte first, PNG fields high byte first, each with its own helpers.
 */
#include "test_images.h"

#include <png.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace testsupport {

namespace {
// libpng calls this for each piece of output; the io pointer is the vector that EncodePng passed
// to png_set_write_fn, which must outlive the writing.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, uint16_t(x));
    Put16(v, uint16_t(x >> 16));
}
}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint32_t> argb) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a failed encoding returns an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToVector, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb[size_t(y) * width + x];
            // PNG wants the bytes as R, G, B, A whatever the machine's byte order: 0xFF336699
            // becomes 33 66 99 FF.
            row[x * 4 + 0] = uint8_t(p >> 16);
            row[x * 4 + 1] = uint8_t(p >> 8);
            row[x * 4 + 2] = uint8_t(p);
            row[x * 4 + 3] = uint8_t(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, std::span<const uint32_t> argb) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Starting from null and zero makes libjpeg allocate the buffer itself and enlarge it as
    // needed; it stays ours to free, as jpeg_destroy_compress leaves it alone.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb[size_t(cinfo.next_scanline) * width + x];
            row[x * 3 + 0] = uint8_t(p >> 16);
            row[x * 3 + 1] = uint8_t(p >> 8);
            row[x * 3 + 2] = uint8_t(p);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied only after jpeg_finish_compress, which writes the last bytes and sets the final
    // buffer and size.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

namespace {
void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(uint8_t(x >> shift));
}
// The length counts the data alone, but the checksum covers the type and the data, hence typeAt is
// taken after the length is written. An empty chunk such as IEND still takes 12 bytes: length,
// type and checksum.
void PutPngChunk(std::vector<uint8_t>& png, const char* type, std::span<const uint8_t> data) {
    PutBe32(png, uint32_t(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBe32(png, uint32_t(crc32(0, png.data() + typeAt, uInt(png.size() - typeAt))));
}
std::vector<uint8_t> PngStart(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});   // 8-bit greyscale, deflate, no filter, not interlaced
    PutPngChunk(png, "IHDR", ihdr);
    return png;
}
}  // namespace

// Rows of zeros are packed a group at a time, each group ended with a full
// flush, after which the packer starts afresh: every group after the first
// packs to the same bytes, which are repeated instead of packed again. The
// stream then ends with an empty final block and the Adler-32 of all the
// zeros, so that it stays a valid zlib stream of every row.
std::vector<uint8_t> EncodeBlankPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = PngStart(width, height);
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::vector<uint8_t> row(size_t(width) + 1, 0);   // filter byte "none", then the pixels
    std::vector<uint8_t> piece(1 << 16);
    auto pack = [&](uint32_t rows) {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < rows; ++y) {
            z.next_in = const_cast<Bytef*>(row.data());
            z.avail_in = uInt(row.size());
            // Only the last row of a call flushes, which ends the piece on a byte boundary and
            // drops the history, so that a copy of it can follow any other piece.
            const int flush = y + 1 == rows ? Z_FULL_FLUSH : Z_NO_FLUSH;
            // A full output buffer means deflate may have more to give, so it is called again with
            // the same flush until it leaves room.
            do {
                z.next_out = piece.data();
                z.avail_out = uInt(piece.size());
                deflate(&z, flush);
                out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        return out;
    };
    constexpr uint32_t kGroup = 256;
    // The first group is kept apart because it alone carries the zlib header, which must not be
    // repeated. For 30000 rows it takes 256, the loop below adds 116 copies of the second group
    // (29696 rows), and the remaining 48 are packed last.
    std::vector<uint8_t> idat = pack(std::min(height, kGroup));
    uint32_t done = std::min(height, kGroup);
    if (height - done >= kGroup) {
        const std::vector<uint8_t> group = pack(kGroup);
        for (; height - done >= kGroup; done += kGroup) idat.insert(idat.end(), group.begin(), group.end());
    }
    // When the height is a multiple of the group size, this packs no rows and adds nothing.
    const std::vector<uint8_t> rest = pack(height - done);
    idat.insert(idat.end(), rest.begin(), rest.end());
    deflateEnd(&z);
    idat.insert(idat.end(), {0x03, 0x00});   // final block, fixed codes, nothing but its end
    // Adler-32 of zeros: the sum stays 1, the sum of sums counts the bytes.
    const uint64_t count = uint64_t(row.size()) * height;
    // The count includes each row's filter byte: a 3x2 picture has 2 rows of 4 bytes, so the value
    // is 0x00080001.
    PutBe32(idat, uint32_t(count % 65521) << 16 | 1u);
    PutPngChunk(png, "IDAT", idat);
    PutPngChunk(png, "IEND", {});
    return png;
}

std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = PngStart(width, height);
    // One filter byte and one pixel, packed as a complete zlib stream whatever size the header
    // claims.
    const uint8_t row[2] = {0, 0};
    std::vector<uint8_t> idat(compressBound(sizeof row));
    uLongf size = uLongf(idat.size());
    compress(idat.data(), &size, row, sizeof row);
    idat.resize(size);
    PutPngChunk(png, "IDAT", idat);
    PutPngChunk(png, "IEND", {});
    return png;
}

std::vector<uint8_t> MakeStoredArchive(const std::vector<Member>& members) {
    std::vector<uint8_t> a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // Main header: crc, type 0x73, flags, size 13, six reserved bytes.
    Put16(a, 0);
    a.push_back(0x73);
    Put16(a, 0);
    Put16(a, 13);
    for (int i = 0; i < 6; ++i) a.push_back(0);
    for (const Member& m : members) {
        Put16(a, 0);                                  // header crc (not checked)
        a.push_back(0x74);                            // file block
        Put16(a, 0x8000);                             // long block
        // The fixed fields of this header add up to 32 bytes, so an 8-letter name gives 40; a
        // field added or dropped below must change that number.
        Put16(a, uint16_t(32 + m.name.size()));
        Put32(a, uint32_t(m.bytes.size()));           // packed size
        // Only the unpacked size can be made false. The packed size above stays true, since a
        // reader needs it to find the next member.
        Put32(a, m.claimedSize ? m.claimedSize : uint32_t(m.bytes.size()));   // unpacked size
        a.push_back(0);                               // host OS
        Put32(a, 0);                                  // file crc
        Put32(a, 0);                                  // time
        a.push_back(20);                              // unpack version
        a.push_back(0x30);                            // stored
        Put16(a, uint16_t(m.name.size()));
        Put32(a, 0x20);                               // attributes
        a.insert(a.end(), m.name.begin(), m.name.end());
        a.insert(a.end(), m.bytes.begin(), m.bytes.end());
    }
    return a;
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ScopedWorkDir::ScopedWorkDir() : previous_(std::filesystem::current_path()) {
    std::string templ = (std::filesystem::temp_directory_path() / "nbtest.XXXXXX").string();
    // mkdtemp fills in the X's within templ and returns that same buffer, or null on failure; dir_
    // then stays empty and the change of folder below throws.
    if (char* made = mkdtemp(templ.data())) dir_ = made;
    std::filesystem::current_path(dir_);
}

ScopedWorkDir::~ScopedWorkDir() {
    // The error-code overloads keep the destructor from throwing. The old folder is restored
    // first, so that the process is not left in a deleted one.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace testsupport
