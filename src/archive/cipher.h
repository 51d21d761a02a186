// The RAR 2.0 block cipher: a 16-byte Feistel-like cipher with a
// password-dependent substitution table, whose key words move on after every
// block by mixing in the ciphertext, so blocks decipher only in order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace archive {

using CrcTable = std::array<uint32_t, 256>;

// Fills `table` with the standard CRC-32 table (reflected polynomial 0xEDB88320).
void BuildCrcTable(CrcTable& table);

// The CRC table every caller shares; it is built once and never written after.
const CrcTable& StandardCrcTable();

// The keys are derived from the password, so whoever holds them holds the
// password's worth: the state wipes them itself when it dies.
struct CipherState {
    std::array<uint32_t, 4> cipherKeys{};
    std::array<uint8_t, 256> substTable{};
    CrcTable crcTable{};

    CipherState() : crcTable(StandardCrcTable()) {}
    ~CipherState();
    CipherState(const CipherState&) = default;
    CipherState& operator=(const CipherState&) = default;

    // Key schedule: sets cipherKeys and substTable from a password of 1 to 254 bytes.
    void SetPasswordKeys(const char* password);
    void DecipherBlock(std::span<uint8_t, 16> block);
    void EncipherBlock(std::span<uint8_t, 16> block);
    void MixKeys(std::span<const uint8_t, 16> ciphertext);
    uint32_t SubstituteBytes(uint32_t x) const;
};

// Overwrites `bytes` with zeros in a way the optimiser cannot drop.
void SecureZero(void* bytes, size_t count);

}  // namespace archive
