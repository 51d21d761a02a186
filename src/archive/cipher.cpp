/*
 * Enciphers and deciphers 16-byte blocks in 32 rounds, with four key words and a substitution
 * table derived from a password. SetPasswordKeys comes first; after that each block changes the
 * key words through its ciphertext, so blocks must be taken in order from the first one. The CRC
 * table doubles as the mixing table for the key setup and for that update.
 */
#include "archive/cipher.h"

#include <bit>
#include <cstring>

#include "archive/bytes.h"

namespace archive {
namespace {

constexpr std::array<uint32_t, 4> kInitialKeys = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

// The RAR 2.0 initial substitution table, a fixed permutation of 0..255.
constexpr std::array<uint8_t, 256> kInitialSubstTable = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,
    232, 1,   177, 233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137,
    255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,  217, 230, 86,  6,
    71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235,
    107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,
    158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174, 251,
    97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,
    164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,
    207, 120, 189, 210, 8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,
    122, 38,  155, 170, 69,  172, 252, 238, 39,  134, 59,  128, 236, 27,  240, 80,
    131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,
    118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108,
    161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225,
    0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,
    116, 184, 160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84,
};

struct Words {
    uint32_t w0, w1, w2, w3;
};

}  // namespace

// Each entry is its index after eight shift steps: 128 comes down to 1 in seven, and the eighth
// makes entry 128 equal 0xEDB88320.
void BuildCrcTable(CrcTable& table) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
}

const CrcTable& StandardCrcTable() {
    static const CrcTable table = [] {
        CrcTable t;
        BuildCrcTable(t);
        return t;
    }();
    return table;
}

void SecureZero(void* bytes, size_t count) {
    // Volatile writes keep the compiler from dropping the clearing of memory that is about to go
    // out of use.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    while (count--) *p++ = 0;
}

CipherState::~CipherState() {
    SecureZero(cipherKeys.data(), sizeof cipherKeys);
    SecureZero(substTable.data(), sizeof substTable);
}

uint32_t CipherState::SubstituteBytes(uint32_t x) const {
    return uint32_t(substTable[x & 0xFF]) | uint32_t(substTable[(x >> 8) & 0xFF]) << 8 |
           uint32_t(substTable[(x >> 16) & 0xFF]) << 16 | uint32_t(substTable[x >> 24]) << 24;
}

void CipherState::MixKeys(std::span<const uint8_t, 16> c) {
    for (size_t j = 0; j < 16; j += 4) {
        cipherKeys[0] ^= crcTable[c[j]];
        cipherKeys[1] ^= crcTable[c[j + 1]];
        cipherKeys[2] ^= crcTable[c[j + 2]];
        cipherKeys[3] ^= crcTable[c[j + 3]];
    }
}

// One round: the two right words pass through the key word and the
// substitution table into the left ones, and the halves swap.
static void CipherStep(const CipherState& state, Words& w, uint32_t k) {
    // The left words change only by XOR with values made from the right ones, which pass through
    // unchanged, so the same step with the same key word undoes it once the halves are swapped.
    uint32_t a = w.w0 ^ state.SubstituteBytes((w.w2 + std::rotl(w.w3, 11)) ^ k);
    uint32_t b = w.w1 ^ state.SubstituteBytes((w.w3 ^ std::rotl(w.w2, 17)) + k);
    w = {w.w2, w.w3, a, b};
}

static Words LoadWhitened(std::span<const uint8_t, 16> block, const std::array<uint32_t, 4>& k) {
    return {LoadLe32(&block[0]) ^ k[0], LoadLe32(&block[4]) ^ k[1], LoadLe32(&block[8]) ^ k[2],
            LoadLe32(&block[12]) ^ k[3]};
}

// Writes the halves crosswise, which cancels the last round's swap and lets deciphering share the
// same loading, rounds and storing.
static void StoreWhitened(std::span<uint8_t, 16> block, const Words& w, const std::array<uint32_t, 4>& k) {
    StoreLe32(&block[0], w.w2 ^ k[0]);
    StoreLe32(&block[4], w.w3 ^ k[1]);
    StoreLe32(&block[8], w.w0 ^ k[2]);
    StoreLe32(&block[12], w.w1 ^ k[3]);
}

void CipherState::EncipherBlock(std::span<uint8_t, 16> block) {
    Words w = LoadWhitened(block, cipherKeys);
    for (int i = 0; i < 32; ++i) CipherStep(*this, w, cipherKeys[i & 3]);
    StoreWhitened(block, w, cipherKeys);
    MixKeys(block);  // the key update always follows the ciphertext
}

void CipherState::DecipherBlock(std::span<uint8_t, 16> block) {
    // StoreWhitened overwrites the block, yet MixKeys needs the ciphertext; without this copy the
    // keys would part from EncipherBlock's after the first block.
    std::array<uint8_t, 16> ciphertext;
    std::memcpy(ciphertext.data(), block.data(), 16);
    Words w = LoadWhitened(block, cipherKeys);
    // The key words run backwards, 3, 2, 1, 0, to undo the last round first.
    for (int i = 31; i >= 0; --i) CipherStep(*this, w, cipherKeys[i & 3]);
    StoreWhitened(block, w, cipherKeys);
    MixKeys(ciphertext);
}

void CipherState::SetPasswordKeys(const char* password) {
    std::array<uint8_t, 256> p{};
    size_t length = std::strlen(password);
    // Leaves at least two zero bytes in `p`: an odd length pairs its last byte with 0, and a last
    // block starting at 240 still ends inside the buffer.
    if (length > 254) length = 254;
    std::memcpy(p.data(), password, length);

    cipherKeys = kInitialKeys;
    substTable = kInitialSubstTable;

    for (uint32_t j = 0; j < 256; ++j) {
        for (size_t i = 0; i < length; i += 2) {
            uint32_t n1 = crcTable[(p[i] - j) & 0xFF] & 0xFF;
            uint32_t n2 = crcTable[(p[i + 1] + j) & 0xFF] & 0xFF;
            // n1 climbs to n2, wrapping past 255: from 254 to 1 it makes three swaps, and equal
            // values make none. Swapping keeps the table a permutation.
            for (uint32_t m = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, ++m)
                std::swap(substTable[n1], substTable[(n1 + i + m) & 0xFF]);
        }
    }
    // Needs the finished table. The output is discarded; what counts is that each block stirs the
    // key words. A 17-byte password takes two blocks, an empty one none, which leaves the initial
    // keys and table.
    for (size_t i = 0; i < length; i += 16) EncipherBlock(std::span<uint8_t, 16>(&p[i], 16));
    SecureZero(p.data(), p.size());
}

}  // namespace archive
