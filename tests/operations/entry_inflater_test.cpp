// The inflater is driven by two loops at once: input arrives in pieces and
// output leaves in steps. Wherever the two run out together the stream must
// go on, so pieces and steps of many sizes are tried against one stream.
#include "operations/EntryInflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "operations/ParallelDeflate.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Deflated {
    Bytes stream;
    std::uint32_t crc = 0;
};

Deflated Deflate(const Bytes& data) {
    Deflated out;
    operations::CParallelDeflater deflater(2, [&](const unsigned char* p, std::size_t n) {
        out.stream.insert(out.stream.end(), p, p + n);
        return true;
    });
    EXPECT_TRUE(deflater.Add(data.data(), data.size()));
    EXPECT_TRUE(deflater.Finish());
    out.crc = deflater.Crc();
    return out;
}

// Feeds `stream` in pieces of `piece` bytes, takes output in steps of `step`.
// False when the inflater reports a fault or wants input that is not there.
bool Inflate(const Bytes& stream, std::size_t piece, std::size_t step,
             operations::EntryInflater& inflater, Bytes& out) {
    std::size_t at = 0;
    Bytes buffer(step);
    while (!inflater.Finished()) {
        if (inflater.NeedsInput()) {
            if (at == stream.size())
                return inflater.EndInput();
            const std::size_t n = std::min(piece, stream.size() - at);
            inflater.SetInput(stream.data() + at, n);
            at += n;
        }
        const long long made = inflater.Inflate(buffer.data(), buffer.size());
        if (made < 0)
            return false;
        out.insert(out.end(), buffer.begin(), buffer.begin() + made);
    }
    return true;
}

}  // namespace

TEST(EntryInflaterTest, AnyInputPiecesAndOutputStepsGiveTheSameBytesAndCrc) {
    Bytes data = testenv::RandomBytes(300000, 9);
    for (std::size_t i = 0; i < 200000; ++i)
        data[i] = static_cast<unsigned char>("entry inflater "[i % 15]);
    const Deflated deflated = Deflate(data);
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{5}, std::size_t{4096}, std::size_t{65536}}) {
        for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            SCOPED_TRACE("piece " + std::to_string(piece) + " step " + std::to_string(step));
            operations::EntryInflater inflater(true);
            Bytes out;
            ASSERT_TRUE(Inflate(deflated.stream, piece, step, inflater, out));
            EXPECT_TRUE(out == data);
            EXPECT_EQ(inflater.TotalOut(), data.size());
            EXPECT_EQ(inflater.Crc(), deflated.crc);
        }
    }
}

TEST(EntryInflaterTest, StreamCutShortNeverFinishes) {
    const Bytes data = testenv::RandomBytes(100000, 4);
    Bytes stream = Deflate(data).stream;
    stream.resize(stream.size() - 3);
    operations::EntryInflater inflater(true);
    Bytes out;
    EXPECT_FALSE(Inflate(stream, 4096, 65536, inflater, out));
    EXPECT_FALSE(inflater.Finished());
}

TEST(EntryInflaterTest, StoredEntryIsCopiedWithItsCrc) {
    const Bytes data = testenv::RandomBytes(70000, 5);
    const Deflated deflated = Deflate(data);  // only for the CRC
    operations::EntryInflater inflater(false);
    Bytes out;
    ASSERT_TRUE(Inflate(data, 4096, 7, inflater, out));
    EXPECT_TRUE(out == data);
    EXPECT_EQ(inflater.Crc(), deflated.crc);
}
