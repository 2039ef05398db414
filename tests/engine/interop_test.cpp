// The container layout checked against an independent AES-256-CBC: the
// openssl command-line tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "EngineTestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

// Writes two lowercase hex digits per byte, high nibble first, the form that openssl's -K and -iv
// take.
std::string HexOf(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

// The key of an ASCII password, written out by the rule: its bytes, then zero.
std::string KeyHex(const std::string& password) {
    // AES-256 takes a 32-byte key; an ASCII password fills its front and the rest stays zero.
    Bytes key(32, 0);
    std::copy(password.begin(), password.end(), key.begin());
    return HexOf(key.data(), key.size());
}

class InteropTest : public EngineTest {
  protected:
    // Runs `openssl enc` over a file; the output file's bytes.
    Bytes OpenSsl(const char* direction, const std::string& keyHex, const std::string& ivHex,
                  const Bytes& input) {
        const std::string in = sandbox.Path("openssl.in");
        const std::string out = sandbox.Path("openssl.out");
        testenv::WriteBytes(in, input);
        // -nopad is needed because the container pads its own data area, so openssl must neither
        // add nor strip padding.
        const std::string command = std::string("openssl enc ") + direction +
                                    " -aes-256-cbc -nopad -K " + keyHex + " -iv " + ivHex +
                                    " -in '" + in + "' -out '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testenv::ReadBytes(out);
    }
};

TEST_F(InteropTest, ContainerWrittenByTheCrypterDecryptsWithOpenSsl) {
    for (std::size_t n : {0u, 12u, 8190u, 3u * 8192u + 77u}) {
        SCOPED_TRACE(n);
        const Bytes data = testenv::RandomBytes(n, static_cast<std::uint32_t>(n) + 1);
        const std::string container = Encrypt("doc.txt", data, "Pass-Word_1");
        const Bytes bytes = testenv::ReadBytes(container);
        const std::string key = KeyHex("Pass-Word_1");

        // Bytes 7 to 22 are the IV, and bytes 23 to 1190 are the 1168-byte encrypted header.
        const Bytes header = OpenSsl("-d", key, HexOf(bytes.data() + 7, 16),
                                     Bytes(bytes.begin() + 23, bytes.begin() + 1191));
        ASSERT_EQ(header.size(), 1168u);
        const Bytes expected = PlainHeader(u"doc.txt.tmp", u"Pass-Word_1", 0x00010000);
        EXPECT_EQ(header, Bytes(expected.begin(), expected.begin() + 1168));
        // The header's remaining bytes, the zero word and the version, are stored unencrypted from
        // byte 1191.
        EXPECT_TRUE(std::equal(expected.begin() + 1168, expected.end(), bytes.begin() + 1191));

        // The data chain starts from the header's last ciphertext block.
        const Bytes area = OpenSsl("-d", key, HexOf(bytes.data() + 1175, 16),
                                   Bytes(bytes.begin() + 1199, bytes.end()));
        EXPECT_EQ(area, PlainDataArea(data));
    }
}

TEST_F(InteropTest, ContainerBuiltWithOpenSslIsRestoredByDecryptFile) {
    const Bytes data = testenv::RandomBytes(2 * 8192 + 8189, 21);
    const std::string key = KeyHex("outside");
    const std::string iv = "00112233445566778899aabbccddeeff";
    const Bytes plainHeader = PlainHeader(u"made.bin.tmp", u"outside", 0x00010000);
    // Only the first 1168 bytes are encrypted, matching the crypter's own header.
    const Bytes header =
        OpenSsl("-e", key, iv, Bytes(plainHeader.begin(), plainHeader.begin() + 1168));
    ASSERT_EQ(header.size(), 1168u);
    // header.data() + 1152 is the last 16-byte ciphertext block, which carries the chain on into
    // the data area.
    const Bytes area = OpenSsl("-e", key, HexOf(header.data() + 1152, 16), PlainDataArea(data));

    Bytes container = ToBytes("KRVANEE");
    // The IV's hex is turned back into its 16 raw bytes, which follow the magic.
    for (std::size_t i = 0; i < 16; ++i) {
        container.push_back(
            static_cast<std::uint8_t>(std::stoul(iv.substr(2 * i, 2), nullptr, 16)));
    }
    container.insert(container.end(), header.begin(), header.end());
    // The plain tail goes right after the encrypted header, unencrypted.
    container.insert(container.end(), plainHeader.begin() + 1168, plainHeader.end());
    container.insert(container.end(), area.begin(), area.end());
    testenv::WriteBytes(Doc("made.KRVN"), container);

    ASSERT_EQ(crypter.DecryptFile(Doc("made.KRVN"), Doc("made"), "", false, "outside", nullptr), 0);
    // The placement "made" is replaced by the stored name made.bin.tmp.
    EXPECT_EQ(crypter.outputPath, Doc("made.bin.tmp"));
    EXPECT_EQ(testenv::ReadBytes(Doc("made.bin.tmp")), data);
}

}  // namespace
