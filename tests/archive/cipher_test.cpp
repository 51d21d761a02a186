// The RAR 2.0 cipher: inverse directions, key chaining and the key schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <new>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.h"
#include "archive/cipher.h"

namespace {

using archive::CipherState;

std::array<uint8_t, 16> Block(uint8_t seed) {
    std::array<uint8_t, 16> b;
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(seed + i * 17);
    return b;
}

TEST(Cipher, DecipherUndoesEncipherAndBothMoveTheKeysAlike) {
    const std::string longest(254, 'k');
    for (const char* password : {"password", "copperwindsmokes", "x", longest.c_str()}) {
        CipherState enc, dec;
        enc.SetPasswordKeys(password);
        dec.SetPasswordKeys(password);
        for (uint8_t seed = 0; seed < 5; ++seed) {
            auto plain = Block(seed);
            auto block = plain;
            enc.EncipherBlock(block);
            EXPECT_NE(block, plain);
            dec.DecipherBlock(block);
            EXPECT_EQ(block, plain);
            EXPECT_EQ(enc.cipherKeys, dec.cipherKeys);
        }
    }
}

// The keys go with the state, whoever owns it; an optimiser that sees a
// dying object's stores as dead must not take the wipe with them.
TEST(Cipher, StateWipesItsKeysWhenItDies) {
    alignas(CipherState) std::array<unsigned char, sizeof(CipherState)> storage{};
    auto keyBytes = [&] {
        auto at = [&](size_t offset, size_t size) {
            return std::vector<unsigned char>(storage.begin() + std::ptrdiff_t(offset),
                                              storage.begin() + std::ptrdiff_t(offset + size));
        };
        auto keys = at(offsetof(CipherState, cipherKeys), sizeof(CipherState::cipherKeys));
        auto table = at(offsetof(CipherState, substTable), sizeof(CipherState::substTable));
        keys.insert(keys.end(), table.begin(), table.end());
        return keys;
    };
    auto* state = new (storage.data()) CipherState;
    state->SetPasswordKeys("password");
    auto live = keyBytes();
    ASSERT_GT(std::count_if(live.begin(), live.end(), [](unsigned char b) { return b != 0; }), 200);
    state->~CipherState();
    auto dead = keyBytes();
    EXPECT_EQ(std::count(dead.begin(), dead.end(), 0), std::ptrdiff_t(dead.size()));
}

TEST(Cipher, BlocksChainThroughTheKeys) {
    CipherState c;
    c.SetPasswordKeys("password");
    auto a = Block(1), b = Block(1);
    c.DecipherBlock(a);
    c.DecipherBlock(b);
    EXPECT_NE(a, b);
}

// A password counts up to its 254th character: the 255th changes nothing,
// the 254th does.
TEST(Cipher, PasswordsCountUpTo254Characters) {
    std::string password;
    for (int i = 0; i < 300; ++i) password += char('!' + (i * 7) % 90);
    auto keysOf = [](const std::string& p) {
        archive::CipherState s;
        s.SetPasswordKeys(p.c_str());
        return std::make_pair(s.cipherKeys, s.substTable);
    };
    EXPECT_EQ(keysOf(password.substr(0, 255)), keysOf(password.substr(0, 254)));
    EXPECT_EQ(keysOf(password), keysOf(password.substr(0, 254)));
    EXPECT_NE(keysOf(password.substr(0, 254)), keysOf(password.substr(0, 253)));
    EXPECT_NE(keysOf(password.substr(0, 253)), keysOf(password.substr(0, 252)));
}

TEST(Cipher, KeyScheduleLeavesAPermutation) {
    for (const char* password : {"a", "abc", "password", "copperwindsmokes", "copperwindsmokes!"}) {
        CipherState c;
        c.SetPasswordKeys(password);
        auto sorted = c.substTable;
        std::sort(sorted.begin(), sorted.end());
        std::array<uint8_t, 256> identity;
        std::iota(identity.begin(), identity.end(), 0);
        EXPECT_EQ(sorted, identity) << password;
    }
}

TEST(Cipher, KeyScheduleEnciphersThePasswordInSixteenByteBlocks) {
    // A 17-character password runs a second block (its last character and 15
    // zeros) on top of what its first 16 characters do, so its keys differ
    // from those of the 16-character prefix, while the table steps of the
    // 16 shared characters are the same.
    CipherState sixteen, seventeen, manual;
    sixteen.SetPasswordKeys("copperwindsmokes");
    seventeen.SetPasswordKeys("copperwindsmokesX");
    EXPECT_NE(sixteen.cipherKeys, seventeen.cipherKeys);

    // Rebuild the 17-character schedule by hand from its table and the two blocks.
    manual.SetPasswordKeys("copperwindsmokesX");
    manual.cipherKeys = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
    std::array<uint8_t, 16> first, second{};
    std::memcpy(first.data(), "copperwindsmokes", 16);
    second[0] = 'X';
    manual.EncipherBlock(first);
    manual.EncipherBlock(second);
    EXPECT_EQ(manual.cipherKeys, seventeen.cipherKeys);
}

TEST(Cipher, EncryptedStoredMemberOfOddLengthDeciphersExactly) {
    // 21 bytes of data, padded to 32 packed bytes; the reader must decipher the
    // second block whole and hand on only its first five bytes.
    std::string text = "twenty-one byte text!";
    std::vector<uint8_t> packed(text.begin(), text.end());
    packed.resize(32, 0);
    CipherState c;
    c.SetPasswordKeys("pw");
    for (size_t i = 0; i < packed.size(); i += 16) c.EncipherBlock(std::span<uint8_t, 16>(&packed[i], 16));
    testing_support::Member m;
    m.name = "secret";
    m.packed = packed;
    m.unpackedSize = uint32_t(text.size());
    m.flags |= archive::kFileEncrypted;
    auto e = testing_support::ExtractFrom(testing_support::MakeArchive({m}), "secret", "pw");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.end()), text);
}

}  // namespace

namespace {

// Known answer from a real archive: the ciphertext of the fixture's encrypted
// stored member, read straight from the file, against its plaintext. A cipher
// that only agrees with itself (a wrong rotation or constant in both
// directions) fails here.
TEST(Cipher, DeciphersARealArchivesMember) {
    const std::string path = std::string(NB_SHARED_DIR) + "/fixtures/rar/rar20-password-stored.rar";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    archive::Listing listing = archive::ListArchive(path.c_str());
    ASSERT_EQ(listing.blocks.size(), 1u);
    const archive::BlockInfo& member = listing.blocks[0];
    ASSERT_EQ(member.packedSize, 96u);
    const size_t start = size_t(member.offset) + member.headSize;
    ASSERT_GE(file.size(), start + member.packedSize);

    const std::string plain =
        "RAR 1.5 and 2.0 legacy cipher fixture payload.\r\nSecond line for the encrypted stream.\r\n";
    ASSERT_EQ(plain.size(), member.unpackedSize);
    CipherState cipher;
    cipher.SetPasswordKeys("password");
    std::vector<uint8_t> bytes(file.begin() + long(start), file.begin() + long(start + member.packedSize));
    for (size_t offset = 0; offset < bytes.size(); offset += 16)
        cipher.DecipherBlock(std::span<uint8_t, 16>(bytes.data() + offset, 16));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(plain.size())), plain);
    EXPECT_EQ(archive::Crc32({bytes.data(), plain.size()}), member.fileCrc);
}

}  // namespace
