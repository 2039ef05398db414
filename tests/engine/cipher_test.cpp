/*
 * Checks the AES-256 and CBC routines against published test vectors and against each other,
 * running each parameterised test once with the preferred implementation and once with the
 * portable library code only. The CBC tests show that the chaining value passed in and out lets a
 * stream be encrypted or decrypted over several calls with the same bytes as one call. The other
 * tests cover how a password becomes a key and that IVs are drawn fresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/Cipher.h"

namespace {

using namespace engine;

std::vector<std::uint8_t> Hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    // Two hex digits per byte; an odd trailing digit is dropped, and stoul throws on anything that
    // is not hex.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Every transform test runs on both AES implementations: the processor's
// instructions (where it has them) and the library's portable code.
class AesImplementation : public ::testing::TestWithParam<bool> {
  protected:
    // true forces the library-only code; the destructor restores false, letting the preferred one
    // be chosen again, so later tests are not affected.
    AesImplementation() { UseLibraryAesOnly(GetParam()); }
    ~AesImplementation() override { UseLibraryAesOnly(false); }
};

std::string ImplementationName(const ::testing::TestParamInfo<bool>& info) {
    // false is named Preferred and true LibraryOnly in the test names.
    return info.param ? "LibraryOnly" : "Preferred";
}

using AesBlockTest = AesImplementation;

TEST_P(AesBlockTest, Fips197AppendixC3BothDirections) {
    const auto key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto plain = Hex("00112233445566778899aabbccddeeff");
    const auto cipher = Hex("8ea2b7ca516745bfeafc49904b496089");

    AesSchedule encrypt;
    AesSchedule decrypt;
    // 14 is the AES-256 round count, returned by both key setups.
    ASSERT_EQ(AesSetEncryptKey(encrypt, key.data()), 14);
    ASSERT_EQ(AesSetDecryptKey(decrypt, key.data()), 14);

    std::uint8_t out[16];
    AesEncryptBlock(encrypt, plain.data(), out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), cipher);
    AesDecryptBlock(decrypt, cipher.data(), out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), plain);

    // In place: the same buffer as input and output.
    std::vector<std::uint8_t> block = plain;
    AesEncryptBlock(encrypt, block.data(), block.data());
    EXPECT_EQ(block, cipher);
    AesDecryptBlock(decrypt, block.data(), block.data());
    EXPECT_EQ(block, plain);
}

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256): any standard AES-256-CBC
// reads what this one writes, byte for byte, split across calls or not.
TEST_P(AesBlockTest, Sp800_38aCbcAes256BothDirections) {
    const auto key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
    const auto plain =
        Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto cipher =
        Hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
            "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    AesSchedule encrypt;
    AesSchedule decrypt;
    ASSERT_EQ(AesSetEncryptKey(encrypt, key.data()), 14);
    ASSERT_EQ(AesSetDecryptKey(decrypt, key.data()), 14);

    std::vector<std::uint8_t> buffer = plain;
    AesBlock chain{};
    std::memcpy(chain.data(), iv.data(), 16);
    CbcEncrypt(buffer.data(), 1, encrypt, chain.data());
    // One block, then three: the second call must start from the chain the first left behind.
    CbcEncrypt(buffer.data() + 16, 3, encrypt, chain.data());
    EXPECT_EQ(buffer, cipher);
    // After encryption the chain holds the last ciphertext block.
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), cipher.end() - 16));

    std::memcpy(chain.data(), iv.data(), 16);
    // Decrypted split the other way, three blocks then one.
    CbcDecrypt(buffer.data(), 3, decrypt, chain.data());
    CbcDecrypt(buffer.data() + 48, 1, decrypt, chain.data());
    EXPECT_EQ(buffer, plain);
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), cipher.end() - 16));
}

// Bool runs each test with false, then true.
INSTANTIATE_TEST_SUITE_P(BothImplementations, AesBlockTest, ::testing::Bool(), ImplementationName);

class CbcTest : public AesImplementation {
  protected:
    CbcTest() {
        // A 32-byte key and 64 blocks, 1024 bytes, of plaintext.
        key = testenv::RandomBytes(32, 7);
        AesSetEncryptKey(encrypt, key.data());
        AesSetDecryptKey(decrypt, key.data());
        plain = testenv::RandomBytes(16 * kBlocks, 11);
        const auto iv = testenv::RandomBytes(16, 13);
        std::memcpy(ivBlock.data(), iv.data(), 16);
    }
    static constexpr std::uint32_t kBlocks = 64;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> plain;
    AesBlock ivBlock{};
    AesSchedule encrypt;
    AesSchedule decrypt;
};

TEST_P(CbcTest, OneCallMatchesTheChainBuiltFromSingleBlocks) {
    std::vector<std::uint8_t> expected = plain;
    AesBlock previous = ivBlock;
    // CBC built by hand: each block is XORed with the previous ciphertext block (the IV for the
    // first) and encrypted in place.
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        std::uint8_t* block = expected.data() + 16 * b;
        for (int i = 0; i < 16; ++i)
            block[i] ^= previous[i];
        AesEncryptBlock(encrypt, block, block);
        std::memcpy(previous.data(), block, 16);
    }
    std::vector<std::uint8_t> buffer = plain;
    AesBlock chain = ivBlock;
    CbcEncrypt(buffer.data(), kBlocks, encrypt, chain.data());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(chain, previous);  // the last ciphertext block written
}

TEST_P(CbcTest, SplitAcrossCallsGivesTheSameStreamBothWays) {
    std::vector<std::uint8_t> whole = plain;
    AesBlock wholeChain = ivBlock;
    CbcEncrypt(whole.data(), kBlocks, encrypt, wholeChain.data());

    // 0 and 64 make one of the two calls a zero-block call, 1 and 63 split one block from either
    // end, and 17 splits in the middle.
    for (std::uint32_t k : {0u, 1u, 17u, 63u, 64u}) {
        SCOPED_TRACE(k);
        std::vector<std::uint8_t> split = plain;
        AesBlock chain = ivBlock;
        CbcEncrypt(split.data(), k, encrypt, chain.data());
        CbcEncrypt(split.data() + 16 * k, kBlocks - k, encrypt, chain.data());
        EXPECT_EQ(split, whole);
        EXPECT_EQ(chain, wholeChain);

        AesBlock back = ivBlock;
        CbcDecrypt(split.data(), k, decrypt, back.data());
        CbcDecrypt(split.data() + 16 * k, kBlocks - k, decrypt, back.data());
        EXPECT_EQ(split, plain);
        // After decryption the chaining value is the last ciphertext block read.
        EXPECT_TRUE(std::equal(back.begin(), back.end(), whole.end() - 16));
    }
}

TEST_P(CbcTest, ZeroBlocksLeaveBufferAndChainUnchanged) {
    std::vector<std::uint8_t> buffer = plain;
    AesBlock chain = ivBlock;
    // Zero blocks must touch neither the buffer nor the chain.
    CbcEncrypt(buffer.data(), 0, encrypt, chain.data());
    CbcDecrypt(buffer.data(), 0, decrypt, chain.data());
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(chain, ivBlock);
}

TEST_P(CbcTest, EitherImplementationReadsTheOthersStream) {
    std::vector<std::uint8_t> buffer = plain;
    AesBlock chain = ivBlock;
    CbcEncrypt(buffer.data(), kBlocks, encrypt, chain.data());
    // Decrypted by the other implementation.
    UseLibraryAesOnly(!GetParam());
    AesSchedule other;
    // The schedule is built after the switch, so it belongs to the other implementation.
    ASSERT_EQ(AesSetDecryptKey(other, key.data()), 14);
    AesBlock back = ivBlock;
    CbcDecrypt(buffer.data(), kBlocks, other, back.data());
    EXPECT_EQ(buffer, plain);
    // Both chains end as the last ciphertext block.
    EXPECT_EQ(chain, back);
}

INSTANTIATE_TEST_SUITE_P(BothImplementations, CbcTest, ::testing::Bool(), ImplementationName);

TEST(PasswordToKey, KeyRule) {
    struct Case {
        std::u16string password;
        std::vector<std::uint8_t> expectedPrefix;
        std::size_t zeroFrom;
    };
    // 32 units fill the 32-byte key exactly, with no zero bytes left over.
    const std::u16string full = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";  // 32 units
    std::vector<std::uint8_t> fullBytes(full.begin(), full.end());
    // Each key starts with the low bytes of the password's units in order, and every byte from
    // zeroFrom to the end must be zero.
    const Case cases[] = {
        {full, fullBytes, 32},
        {u"x", {'x'}, 1},
        {u"", {}, 0},
        // Only the low byte of a unit counts: U+0141 gives 0x41.
        {u"\u0141\u00e9", {0x41, 0xE9}, 2},
    };
    for (const Case& c : cases) {
        const AesKey key = PasswordToKey(std::u16string_view(c.password));
        for (std::size_t i = 0; i < c.expectedPrefix.size(); ++i) {
            EXPECT_EQ(key[i], c.expectedPrefix[i]) << i;
        }
        for (std::size_t i = c.zeroFrom; i < key.size(); ++i)
            EXPECT_EQ(key[i], 0) << i;
    }
    // The UTF-8 form goes through UTF-16 first.
    EXPECT_EQ(PasswordToKey(std::string_view("\xC5\x81\xC3\xA9")),
              PasswordToKey(std::u16string_view(u"\u0141\u00e9")));
}

TEST(MakeInitVector, DrawsFreshRandomBytes) {
    AesBlock first{};
    AesBlock second{};
    // True means random bytes were obtained; two 16-byte draws matching by chance is vanishingly
    // unlikely.
    ASSERT_TRUE(MakeInitVector(first));
    ASSERT_TRUE(MakeInitVector(second));
    EXPECT_NE(first, second);
}

}  // namespace
