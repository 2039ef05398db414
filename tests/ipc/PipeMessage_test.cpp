/*
 * Checks the fixed-size pipe record byte by byte. The type sits at offset 0 and the two signed
 * numbers at 1004 and 1008, all little-endian; the text follows at 1012 as NUL-terminated
 * UTF-16LE, limited to 999 units. The tests also pin that parsing keeps reserved bytes, that a
 * refused text leaves the record untouched, and that a peer's unterminated text is cut at the
 * field end.
 */
#include <gtest/gtest.h>

#include <string>

#include "ipc/PipeMessage.h"

using ipc::PipeMessage;

namespace {

// Assembles a little-endian 32-bit value. Only the top byte is widened before its shift, because a
// byte of 0x80 or more shifted by 24 would not fit in int.
std::uint32_t U32At(const PipeMessage& m, std::size_t offset) {
    const auto& b = m.ToBytes();
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 |
           static_cast<std::uint32_t>(b[offset + 3]) << 24;
}

bool AllZero(const PipeMessage& m, std::size_t offset, std::size_t size) {
    for (std::size_t i = offset; i < offset + size; ++i) {
        if (m.ToBytes()[i] != 0)
            return false;
    }
    return true;
}

}  // namespace

TEST(PipeMessage, FieldsSitAtTheirByteOffsetsLittleEndian) {
    static_assert(ipc::kPipeMessageSize == 5012);
    PipeMessage m(1053, -2, 0x01020304);
    ASSERT_TRUE(m.SetText("A\xC3\xA9"));  // "Aé"

    struct Case {
        std::size_t offset;
        std::uint8_t value;
    };
    // Worked bytes: 1053 is 0x041D, giving 1D 04 00 00; -2 in two's complement is FE FF FF FF;
    // "Aé" is U+0041 then U+00E9, giving 41 00 E9 00, then a zero terminating unit at 1016.
    const Case cases[] = {
        {0, 0x1D},    {1, 0x04},    {2, 0},       {3, 0},                              // 1053
        {1004, 0xFE}, {1005, 0xFF}, {1006, 0xFF}, {1007, 0xFF},                        // -2
        {1008, 0x04}, {1009, 0x03}, {1010, 0x02}, {1011, 0x01},                        // 0x01020304
        {1012, 'A'},  {1013, 0},    {1014, 0xE9}, {1015, 0},    {1016, 0}, {1017, 0},  // UTF-16LE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.ToBytes()[c.offset], c.value) << "offset " << c.offset;
    }
    EXPECT_TRUE(AllZero(m, ipc::kReserved1Offset, ipc::kReserved1Size));
    // Nothing was written from just past the terminator to 3012, the end of the 2000-byte text
    // field that starts at 1012.
    EXPECT_TRUE(AllZero(m, 1018, 3012 - 1018));
    EXPECT_TRUE(AllZero(m, ipc::kReserved2Offset, ipc::kReserved2Size));
    EXPECT_EQ(ipc::kReserved2Offset + ipc::kReserved2Size, ipc::kPipeMessageSize);

    EXPECT_EQ(m.Type(), 1053u);
    EXPECT_EQ(m.FirstNumber(), -2);
    EXPECT_EQ(m.SecondNumber(), 0x01020304);
    EXPECT_EQ(m.Text(), "A\xC3\xA9");
}

TEST(PipeMessage, ParsedBytesKeepEveryFieldAndReservedByte) {
    std::uint8_t raw[ipc::kPipeMessageSize] = {};
    raw[0] = 0x1C;
    // 0x041C is 1052, the value kMessageOpenPath is expected to have.
    raw[1] = 0x04;   // 1052
    raw[10] = 0x77;  // reserved: kept so an answer echoes the record unchanged
    raw[1004] = 1;
    raw[1012] = 'x';
    raw[4000] = 0x55;
    PipeMessage m = PipeMessage::FromBytes(raw);
    EXPECT_EQ(m.Type(), ipc::kMessageOpenPath);
    EXPECT_EQ(m.FirstNumber(), 1);
    EXPECT_EQ(m.Text(), "x");
    m.SetFirstNumber(0);
    EXPECT_EQ(U32At(m, 1004), 0u);
    EXPECT_EQ(m.ToBytes()[10], 0x77);
    EXPECT_EQ(m.ToBytes()[4000], 0x55);
}

TEST(PipeMessage, TextLimitIs999Utf16UnitsAndLongerTextsAreRefused) {
    PipeMessage m;
    const std::string fits(999, 'a');
    ASSERT_TRUE(m.SetText(fits));
    EXPECT_EQ(m.Text(), fits);
    // Offset 3010 is unit 999, the terminator; the read also takes the first two bytes past the
    // field, and all four must be zero.
    EXPECT_EQ(U32At(m, 1012 + 2 * 999), 0u);  // terminating unit stays zero

    EXPECT_FALSE(m.SetText(std::string(1000, 'b')));
    EXPECT_EQ(m.Text(), fits) << "a refused text leaves the record as it was";

    // U+1F600 takes two units: 499 of them plus one unit fill 999 exactly.
    std::string emoji;
    for (int i = 0; i < 499; ++i)
        emoji += "\xF0\x9F\x98\x80";
    ASSERT_TRUE(m.SetText(emoji + "z"));
    EXPECT_EQ(m.Text(), emoji + "z");
    EXPECT_FALSE(m.SetText(emoji + "\xF0\x9F\x98\x80"));  // 1000 units

    // Text holding an embedded NUL is refused as well.
    EXPECT_FALSE(m.SetText(std::string("a\0b", 3)));
}

TEST(PipeMessage, ShorterTextClearsTheRestOfTheField) {
    PipeMessage m;
    ASSERT_TRUE(m.SetText(std::string(999, 'q')));
    ASSERT_TRUE(m.SetText("ok"));
    EXPECT_EQ(m.Text(), "ok");
    // "ok" fills bytes 1012 to 1015, so everything from 1016 to the field's end must be cleared of
    // the earlier q's.
    EXPECT_TRUE(AllZero(m, 1016, ipc::kTextFieldSize - 4));
    ASSERT_TRUE(m.SetText(""));
    EXPECT_TRUE(AllZero(m, ipc::kTextOffset, ipc::kTextFieldSize));
}

TEST(PipeMessage, UnterminatedTextFromAPeerStopsAtTheFieldEnd) {
    std::uint8_t raw[ipc::kPipeMessageSize] = {};
    for (std::size_t i = 0; i < ipc::kTextFieldSize; i += 2)
        raw[ipc::kTextOffset + i] = 'k';
    raw[ipc::kReserved2Offset] = 'X';  // must not be read as text
    PipeMessage m = PipeMessage::FromBytes(raw);
    // All 1000 units are 'k' with no terminator; the text stops there, so the byte placed in the
    // second reserved area is never read as text.
    EXPECT_EQ(m.Text(), std::string(1000, 'k'));
}
