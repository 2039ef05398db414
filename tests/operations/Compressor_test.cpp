/*
 * Tests CKorvaneCompressor, which packs one source file into a single-entry ZIP archive and
 * restores it. It is checked by round trips in the sandbox and by handing its archives to Python's
 * zipfile and to unzip. CompressorTestPeer reaches into the compressor to set its step hook,
 * thread count and ZIP64 threshold, or to leave an archive open. The tests read the public
 * archiveCounters (chunkSize, chunksDone, busy, abortRequested) that the copy loops update step by
 * step. Damaged or hostile archives come from short Python scripts. A refused call must leave no
 * output file and no open archive, and where checked it logs its exception line.
 */
#include "operations/Compressor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"
#include "operations/ParallelDeflate.h"
#include "platform/File.h"
#include "support/Log.h"

// Gives the tests direct access to members of CKorvaneCompressor. Each setter only stores a value,
// so it must be called before the CreateArchive or ExtractArchive it is meant to affect.
class CompressorTestPeer {
  public:
    // The tests use the hook as a per-step callback: to sample counters mid-run or to request an
    // abort. Passing nullptr removes it.
    static void SetStepHook(CKorvaneCompressor& c, std::function<void()> hook) {
        c.stepHook_ = std::move(hook);
    }
    // Opens the archive and returns without closing it, leaving the compressor in the open state
    // that OnlyOneArchiveMayBeOpen starts from.
    static bool LeaveArchiveOpen(CKorvaneCompressor& c, const std::string& archivePath) {
        return c.OpenArchiveForReading(archivePath);
    }
    // Setting it to 0, as the round-trip test does, gives even a source of about 3 MiB the ZIP64
    // layout.
    static void SetZip64Threshold(CKorvaneCompressor& c, std::uint64_t bytes) {
        c.zip64Threshold_ = bytes;
    }
    // Thread count for the parallel deflate; the tests expect 1 and 3 threads to give
    // byte-identical archives.
    static void SetThreads(CKorvaneCompressor& c, unsigned threads) { c.threads_ = threads; }
};

// minizip keeps the central header of an entry whose local header could not be
// written (a full disk at the first byte) and never frees it: a small leak in
// the library on that failure path, not in our code.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook for its default suppressions. Each line is one rule, here any
    // leak whose stack holds that minizip function.
    return "leak:zipOpenNewFileInZip4_64\n";
}

namespace {

// Lines the compressor logs when CreateArchive or ExtractArchive fails. Tests check for their
// absence after good runs and their presence after failures.
constexpr const char* kCreateLine = "### Exception in CKorvaneCompressor::CreateArchive";
constexpr const char* kExtractLine = "### Exception in CKorvaneCompressor::ExtractArchive";

// Gives the command's exit code, or -1 when system() could not run it or the command did not exit
// normally (killed by a signal, say), so a crash never reads as 0.
int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

class CompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { support::ResetLogCacheForTests(); }
    // Clears any write fault a test injected, including one whose test stopped before its own
    // ClearWriteFault, so the next test writes normally.
    void TearDown() override { platform::ClearWriteFault(); }

    std::string P(const std::string& relative) const { return sandbox_.Path(relative); }
    std::string Log() const { return testenv::ReadFile(support::LogFilePath()); }

    // Runs a Python script (written to the sandbox) with the given arguments.
    int Python(const std::string& script, const std::string& args) {
        // Every call overwrites the same script.py, so a script only lives until the next call.
        // The arguments are joined into one shell line.
        std::string path = P("script.py");
        testenv::WriteFile(path, script);
        return RunCommand("python3 " + path + " " + args);
    }

    // Exit 0 when Python's zipfile and unzip both accept each archive and its
    // one entry carries the given bare name, deflate, no encryption, no comment.
    int CheckWithOtherTools(const std::vector<std::pair<std::string, std::string>>& archives) {
        const char* script =
            "import sys, zipfile\n"
            "for archive, name in zip(sys.argv[1::2], sys.argv[2::2]):\n"
            "    z = zipfile.ZipFile(archive)\n"
            "    assert z.testzip() is None\n"
            "    infos = z.infolist()\n"
            "    assert [i.filename for i in infos] == [name], infos\n"
            "    assert infos[0].compress_type == zipfile.ZIP_DEFLATED\n"
            "    assert infos[0].flag_bits & 1 == 0\n"
            "    assert z.comment == b'' and infos[0].comment == b''\n";
        std::string args;
        // Starting the chain with true keeps it valid shell even for an empty list. Each archive
        // adds one quiet unzip test, and && stops at the first that fails.
        std::string unzip = "true";
        // The script's zip(argv[1::2], argv[2::2]) pairs the arguments back up, so every archive
        // must be followed by its entry name.
        for (const auto& [archive, name] : archives) {
            args += " " + archive + " " + name;
            unzip += " && unzip -tqq " + archive + " >/dev/null";
        }
        // unzip runs only once every archive has passed zipfile's checks; the first nonzero code
        // is what comes back.
        int rc = Python(script, args);
        if (rc != 0)
            return rc;
        return RunCommand(unzip);
    }
    int CheckWithOtherTools(const std::string& archive, const std::string& entryName) {
        return CheckWithOtherTools({{archive, entryName}});
    }

    // Declared before compressor_, so it is built first and destroyed last, after the compressor
    // is gone.
    testenv::Sandbox sandbox_{false};
    CKorvaneCompressor compressor_;
};

// Steps equal size / 65536 + 1. An empty source takes one read. 65536 bytes take one full read
// plus an empty one (2). 131073 bytes take two full reads plus a one-byte read (3).
TEST_F(CompressorTest, CopyLoopsCountOneStepPerChunkPlusTheLastRead) {
    struct Case {
        std::size_t size;
        std::uint32_t steps;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {65535, 1}, {65536, 2}, {131072, 3}, {131073, 3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        std::string name = "src" + std::to_string(n++) + ".bin";
        // The seed follows the size, so every case gets its own data.
        auto data = testenv::RandomBytes(c.size, static_cast<std::uint32_t>(c.size) + 7);
        testenv::WriteBytes(P(name), data);

        std::uint8_t busySeen = 0;
        // busy is ORed in at each step, so busySeen is 1 only if the flag was up while the copy
        // ran. After the call busy must be back to 0.
        CompressorTestPeer::SetStepHook(
            compressor_, [&] { busySeen |= compressor_.archiveCounters.busy.load(); });
        ASSERT_TRUE(compressor_.CreateArchive(P(name + ".tmp"), P(name)));
        EXPECT_EQ(compressor_.archiveCounters.chunkSize.load(), 65536u);
        EXPECT_EQ(compressor_.archiveCounters.chunksDone.load(), c.steps);
        EXPECT_EQ(compressor_.archiveCounters.busy.load(), 0);
        EXPECT_EQ(busySeen, 1);

        // Zeroing the counters between the calls shows that extraction sets chunkSize and counts
        // its own steps rather than keeping the creation's numbers.
        compressor_.archiveCounters.ResetProgress();
        EXPECT_EQ(compressor_.archiveCounters.chunkSize.load(), 0u);
        EXPECT_EQ(compressor_.archiveCounters.chunksDone.load(), 0u);

        ASSERT_TRUE(compressor_.ExtractArchive(P(name + ".tmp"), P(name + ".out")));
        EXPECT_EQ(compressor_.archiveCounters.chunkSize.load(), 65536u);
        EXPECT_EQ(compressor_.archiveCounters.chunksDone.load(), c.steps);
        EXPECT_EQ(testenv::ReadBytes(P(name + ".out")), data);
        EXPECT_FALSE(compressor_.IsArchiveOpen());
    }
}

// Both layouts: the classic one and the ZIP64 one that large sources get.
TEST_F(CompressorTest, RoundTripGivesAnOrdinaryZipThatOtherToolsAccept) {
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "classic");
        std::string dir = zip64 ? "z64" : "classic";
        ASSERT_TRUE(platform::CreateFolder(P(dir)));
        // The threshold stays at 0 once set. Classic runs first, so only the second pass sees it.
        if (zip64)
            CompressorTestPeer::SetZip64Threshold(compressor_, 0);
        // 3 MiB plus 4321 bytes, so the last chunk is partial. The seeds differ between the
        // passes.
        auto data = testenv::RandomBytes(3 * 1048576 + 4321, zip64 ? 11 : 12);
        // Some compressible stretches as well, so deflate has real work to do.
        for (std::size_t i = 0; i < 200000; ++i)
            data[1048576 + i] = static_cast<std::uint8_t>(i % 7);
        std::string source = P(dir + "/report.data");
        std::string archive = P(dir + "/report.tmp");
        testenv::WriteBytes(source, data);

        ASSERT_TRUE(compressor_.CreateArchive(archive, source));
        EXPECT_FALSE(compressor_.IsArchiveOpen());
        // The entry must carry the source's bare file name, without the sandbox folders.
        EXPECT_EQ(CheckWithOtherTools(archive, "report.data"), 0);

        std::string restored = P(dir + "/restored.data");
        ASSERT_TRUE(compressor_.ExtractArchive(archive, restored));
        EXPECT_EQ(testenv::ReadBytes(restored), data);
    }
    // Checked once after both passes: neither layout logged a failure.
    EXPECT_EQ(Log().find(kCreateLine), std::string::npos);
    EXPECT_EQ(Log().find(kExtractLine), std::string::npos);
}

// The deflate stream is made of blocks compressed on several threads; block
// edges, empty and one-byte sources, and data that deflate cannot shrink are
// where a joined stream goes wrong. One thread and several give the same bytes.
TEST_F(CompressorTest, ParallelAndSingleThreadArchivesMatchAndRestoreExactly) {
    // Sizes sit at 0 and 1, just below, at and just above one block, and across several blocks
    // with a partial last one.
    constexpr std::size_t kBlock = operations::CParallelDeflater::kBlockSize;
    enum class Kind { Random, Repetitive, Mixed };
    struct Case {
        std::size_t size;
        Kind kind;
    };
    const Case cases[] = {
        {0, Kind::Random},
        {1, Kind::Random},
        {kBlock - 1, Kind::Mixed},
        {kBlock, Kind::Mixed},
        {kBlock + 1, Kind::Mixed},
        {5 * kBlock + 123, Kind::Mixed},
        {3 * kBlock + 7, Kind::Random},
        {3 * kBlock + 7, Kind::Repetitive},
    };
    std::vector<std::pair<std::string, std::string>> archives;
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(n++);
        SCOPED_TRACE(name + " size " + std::to_string(c.size));
        // Seeded with n after its increment, so seeds run 1 to 8 and the two 3 * kBlock + 7 cases
        // get different data.
        auto data = testenv::RandomBytes(c.size, static_cast<std::uint32_t>(n));
        // Repetitive fills every byte from the 12-character phrase. Mixed alternates 20000-byte
        // stretches: bytes 0 to 19999 patterned, 20000 to 39999 random, and so on.
        for (std::size_t i = 0; i < data.size(); ++i) {
            // Matches that reach back across block edges test the dictionaries.
            if (c.kind == Kind::Repetitive || (c.kind == Kind::Mixed && (i / 20000) % 2 == 0))
                data[i] = static_cast<std::uint8_t>("block edges "[i % 12]);
        }
        const std::string source = P(name + ".bin");
        testenv::WriteBytes(source, data);

        std::vector<std::uint8_t> first;
        // The one-thread archive is the reference; the three-thread archive must equal it byte for
        // byte, not only restore the same data.
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            CompressorTestPeer::SetThreads(compressor_, threads);
            const std::string archive = P(name + "-" + std::to_string(threads) + ".zip");
            ASSERT_TRUE(compressor_.CreateArchive(archive, source));
            // Eight cases times two thread counts give sixteen archives, all checked by the other
            // tools in one call at the end.
            archives.emplace_back(archive, name + ".bin");
            const std::string restored = archive + ".out";
            ASSERT_TRUE(compressor_.ExtractArchive(archive, restored));
            EXPECT_EQ(testenv::ReadBytes(restored), data);
            if (first.empty())
                first = testenv::ReadBytes(archive);
            else
                EXPECT_EQ(testenv::ReadBytes(archive), first);
        }
    }
    EXPECT_EQ(CheckWithOtherTools(archives), 0);
}

// Blocks cost a few bytes each and restart deflate's statistics: the entry
// stays within 1 % of what one zlib stream at level 6 makes of text.
TEST_F(CompressorTest, ParallelDeflateStaysWithinOnePercentOfOneStream) {
    std::string text;
    std::uint32_t seed = 1;
    const char* words[] = {"archive ",  "container ", "deflate ", "block ", "the ",  "of ",
                           "password ", "stream ",    "window ",  "\n",     "data ", "file "};
    // A fixed seed makes every run compress the same text of at least 4 MiB. About one word in 97
    // is followed by the seed's digits.
    while (text.size() < 4 * 1048576) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 12];
        if ((seed >> 8) % 97 == 0)
            text += std::to_string(seed);
    }
    testenv::WriteFile(P("text.txt"), text);
    CompressorTestPeer::SetThreads(compressor_, 2);
    ASSERT_TRUE(compressor_.CreateArchive(P("text.zip"), P("text.txt")));
    // The script compresses the same text as one raw deflate stream (wbits -15, no zlib header) at
    // level 6. It exits 0 only if the entry is at most 1.01 times that size: a 1,000,000-byte
    // single stream allows up to 1,010,000 bytes.
    const char* script =
        "import sys, zipfile, zlib\n"
        "info = zipfile.ZipFile(sys.argv[1]).infolist()[0]\n"
        "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
        "single = len(c.compress(open(sys.argv[2], 'rb').read()) + c.flush())\n"
        "print(info.compress_size, single)\n"
        "sys.exit(0 if info.compress_size <= single * 1.01 else 1)\n";
    EXPECT_EQ(Python(script, P("text.zip") + " " + P("text.txt")), 0);
}

TEST_F(CompressorTest, RestoresModificationTimeAndPermissions) {
    // tm_mon counts from 0, and tm_isdst = -1 lets mktime settle daylight saving. The seconds
    // value is odd, so the 2-second rounding shows.
    std::tm t{};
    t.tm_year = 2001 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    // 0400 leaves the source read-only. Creation must still read it, and the restored file must
    // carry the same mode.
    for (mode_t mode : {mode_t{0600}, mode_t{0400}}) {
        SCOPED_TRACE(std::to_string(mode));
        std::string source = P("stamp" + std::to_string(mode) + ".txt");
        testenv::WriteFile(source, "time stamp test");
        // Sets both access and modification time to when.
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        ASSERT_EQ(chmod(source.c_str(), mode), 0);

        ASSERT_TRUE(compressor_.CreateArchive(source + ".tmp", source));
        ASSERT_TRUE(compressor_.ExtractArchive(source + ".tmp", source + ".out"));
        struct stat st {};
        ASSERT_EQ(stat((source + ".out").c_str(), &st), 0);
        // The ZIP format keeps local time in 2-second steps.
        EXPECT_LE(st.st_mtime, when);
        // An odd 7 seconds comes back as 6, so the restored time may be one second early but never
        // later and never 2 seconds off.
        EXPECT_LT(when - st.st_mtime, 2);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(testenv::ReadFile(source + ".out"), "time stamp test");
    }
}

// P("sub") is where ../sub/first.txt would land from out. out/first.txt is where the entry's own
// base name would land. Neither may exist, and neither may the second entry.
TEST_F(CompressorTest, ExtractsOnlyTheFirstEntryUnderTheCallersName) {
    // Entry names with folders or "..": none of them may decide the placement.
    const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('../sub/first.txt', 'first entry')\n"
        "    z.writestr('second.txt', 'second entry')\n";
    ASSERT_TRUE(platform::CreateFolder(P("out")));
    ASSERT_EQ(Python(script, P("out/multi.zip")), 0);

    ASSERT_TRUE(compressor_.ExtractArchive(P("out/multi.zip"), P("out/restored.txt")));
    EXPECT_EQ(testenv::ReadFile(P("out/restored.txt")), "first entry");
    EXPECT_FALSE(testenv::Exists(P("sub")));
    EXPECT_FALSE(testenv::Exists(P("out/second.txt")));
    EXPECT_FALSE(testenv::Exists(P("out/first.txt")));
}

// Every archive the program makes holds a file: a folder entry (by its name
// or by its attributes alone) is refused before anything is made.
TEST_F(CompressorTest, FolderEntryIsRefusedBeforeAnythingIsMade) {
    // attributes.zip holds a name with no slash. It is marked a folder only by a Unix directory
    // mode in the high 16 bits of external_attr, with create_system 3 meaning Unix.
    const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('photos/', '')\n"
        "    z.writestr('after.txt', 'x')\n"
        "i = zipfile.ZipInfo('plain')\n"
        "i.create_system = 3\n"
        "i.external_attr = 0o040755 << 16\n"
        "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
        "    z.writestr(i, '')\n";
    ASSERT_EQ(Python(script, P("folder.zip") + " " + P("attributes.zip")), 0);
    for (const char* archive : {"folder.zip", "attributes.zip"}) {
        EXPECT_FALSE(compressor_.ExtractArchive(P(archive), P("restored"))) << archive;
        EXPECT_FALSE(testenv::Exists(P("restored"))) << archive;
        // The folder must not be made as a side effect of the refusal either.
        EXPECT_FALSE(testenv::Exists(P("photos"))) << archive;
        // The refused call leaves its reason in lastFailure.
        ASSERT_TRUE(compressor_.lastFailure.has_value());
        EXPECT_EQ(compressor_.lastFailure->Reason(), "The archive's entry is a folder");
    }
}

TEST_F(CompressorTest, BadArchivesFailWithLogLineAndLeaveNoOutput) {
    // A stored entry with one data byte changed fails only on its CRC.
    const char* makeStored =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
        "    z.writestr('plain.txt', 'A' * 5000)\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "i = b.index(b'AAAA')\n"
        "b[i + 100] = ord('B')\n"
        "open(sys.argv[1], 'wb').write(bytes(b))\n";
    // crc.zip changes one byte 100 bytes past the start of the stored data, leaving the sizes and
    // headers intact.
    ASSERT_EQ(Python(makeStored, P("crc.zip")), 0);
    // A deflate stream that ends before the size the directory declares.
    const char* makeShort =
        "import sys, struct, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('short.txt', 'B' * 5000)\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
        "    i = b.index(sig) + at\n"
        "    b[i:i + 4] = struct.pack('<I', 5010)\n"
        "open(sys.argv[1], 'wb').write(bytes(b))\n";
    // short.zip and long.zip rewrite the same four-byte size field in both the local and the
    // central header, so the headers agree and only the stream disagrees. short.zip declares 5010
    // for 5000 bytes; long.zip declares 1000 for 2,000,000.
    ASSERT_EQ(Python(makeShort, P("short.zip")), 0);
    // A deflate stream that goes on far past the size the directory declares.
    const char* makeLong =
        "import sys, struct, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('long.txt', 'C' * 2000000)\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
        "    i = b.index(sig) + at\n"
        "    b[i:i + 4] = struct.pack('<I', 1000)\n"
        "open(sys.argv[1], 'wb').write(bytes(b))\n";
    ASSERT_EQ(Python(makeLong, P("long.zip")), 0);
    // FirstEntrySize reports the declared 1000, not what the stream holds. For a missing archive
    // it gives an empty, false result.
    EXPECT_EQ(compressor_.FirstEntrySize(P("long.zip")), 1000u);
    EXPECT_FALSE(compressor_.FirstEntrySize(P("missing.zip")));
    const char* makeEmpty =
        "import sys, zipfile\n"
        "zipfile.ZipFile(sys.argv[1], 'w').close()\n";
    ASSERT_EQ(Python(makeEmpty, P("empty.zip")), 0);
    // 3000 bytes of 'x', with no ZIP structure anywhere.
    testenv::WriteFile(P("notzip.zip"), std::string(3000, 'x'));

    // One of our own archives with its deflate data damaged in the middle.
    testenv::WriteBytes(P("big.bin"), testenv::RandomBytes(300000, 5));
    ASSERT_TRUE(compressor_.CreateArchive(P("deflated.zip"), P("big.bin")));
    {
        auto bytes = testenv::ReadBytes(P("deflated.zip"));
        // 300000 random bytes barely shrink, so the middle byte of the archive lies inside the
        // entry's deflate data.
        bytes[bytes.size() / 2] ^= 0x5a;
        testenv::WriteBytes(P("deflated.zip"), bytes);
    }

    // The same archive intact but for its recorded CRC (both headers).
    ASSERT_TRUE(compressor_.CreateArchive(P("badcrc.zip"), P("big.bin")));
    const char* flipCrc =
        "import sys\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, at in ((b'PK\\x03\\x04', 14), (b'PK\\x01\\x02', 16)):\n"
        "    b[b.index(sig) + at] ^= 1\n"
        "open(sys.argv[1], 'wb').write(bytes(b))\n";
    // Flips the lowest bit of the recorded CRC in both headers. The headers still agree with each
    // other; only the check of the restored data fails.
    ASSERT_EQ(Python(flipCrc, P("badcrc.zip")), 0);

    // missing.zip is never created, so it covers an archive that cannot be opened at all.
    for (const char* archive : {"crc.zip", "short.zip", "long.zip", "deflated.zip", "badcrc.zip",
                                "empty.zip", "notzip.zip", "missing.zip"}) {
        SCOPED_TRACE(archive);
        std::string out = P(std::string(archive) + ".out");
        EXPECT_FALSE(compressor_.ExtractArchive(P(archive), out));
        EXPECT_FALSE(testenv::Exists(out));
        EXPECT_FALSE(compressor_.IsArchiveOpen());
        if (std::string(archive) == "long.zip") {  // stopped at once, not after 2 MB
            EXPECT_LE(compressor_.archiveCounters.chunksDone.load(), 1u);
        }
    }
    // At least one of these failures wrote the extraction's exception line.
    EXPECT_NE(Log().find(kExtractLine), std::string::npos);
}

TEST_F(CompressorTest, EntryBytesAreReadWholeAcrossTheReadBlockEdges) {
    // Entries whose stored bytes end just before, at and just after the edges of
    // the 256 KiB read blocks, stored and deflated, as another tool writes them.
    const char* make =
        "import sys, random, zipfile\n"
        "out, size, method = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
        "data = random.Random(size).randbytes(size)\n"
        "kind = zipfile.ZIP_STORED if method == 'stored' else zipfile.ZIP_DEFLATED\n"
        "with zipfile.ZipFile(out, 'w', kind) as z:\n"
        "    z.writestr('entry.bin', data)\n"
        "open(out + '.expected', 'wb').write(data)\n";
    // 1 MiB is exactly four 256 KiB read blocks. The size of 1 covers an entry far inside the
    // first block.
    const std::size_t mib = 1024 * 1024;
    for (const char* method : {"stored", "deflated"}) {
        for (std::size_t size : {mib - 1, mib, mib + 1, 2 * mib + 1, std::size_t{1}}) {
            const std::string name = std::string(method) + std::to_string(size);
            SCOPED_TRACE(name);
            const std::string archive = P(name + ".zip");
            // The script seeds its random data with the size and writes the same bytes to a
            // .expected file, which serves as the reference.
            ASSERT_EQ(Python(make, archive + " " + std::to_string(size) + " " + method), 0);
            ASSERT_TRUE(compressor_.ExtractArchive(archive, archive + ".out"));
            EXPECT_EQ(testenv::ReadBytes(archive + ".out"),
                      testenv::ReadBytes(archive + ".expected"));
        }
    }

    // A directory that declares more stored bytes than the file holds: the
    // read runs into the end of the file and nothing is left behind.
    const char* overstate =
        "import sys, struct, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
        "    z.writestr('over.bin', b'D' * 1048577)\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, at in ((b'PK\\x03\\x04', 18), (b'PK\\x01\\x02', 20)):\n"
        "    i = b.index(sig) + at\n"
        "    b[i:i + 4] = struct.pack('<I', 0x7ffffff0)\n"
        "open(sys.argv[1], 'wb').write(bytes(b))\n";
    // Both headers claim 0x7ffffff0 bytes while only 1048577 are present. Extraction must fail on
    // reaching the end of the file and remove what it wrote.
    ASSERT_EQ(Python(overstate, P("over.zip")), 0);
    EXPECT_FALSE(compressor_.ExtractArchive(P("over.zip"), P("over.out")));
    EXPECT_FALSE(testenv::Exists(P("over.out")));
    EXPECT_FALSE(compressor_.IsArchiveOpen());
}

TEST_F(CompressorTest, DestinationWithoutSeparatorFailsAndClosesTheArchive) {
    testenv::WriteFile(P("a.txt"), "abc");
    ASSERT_TRUE(compressor_.CreateArchive(P("a.zip"), P("a.txt")));
    // A bare relative name has no folder part. It is refused, and nothing appears in the working
    // folder.
    EXPECT_FALSE(compressor_.ExtractArchive(P("a.zip"), "restored.txt"));
    EXPECT_FALSE(compressor_.IsArchiveOpen());
    EXPECT_FALSE(testenv::Exists("restored.txt"));
    // A last name part 5000 characters long is refused as well, and the archive is still closed
    // after it.
    EXPECT_FALSE(compressor_.ExtractArchive(P("a.zip"), P("") + std::string(5000, 'n')));
    EXPECT_FALSE(compressor_.IsArchiveOpen());
}

TEST_F(CompressorTest, ExistingTargetsAreNeverReplaced) {
    testenv::WriteFile(P("a.txt"), "source");
    testenv::WriteFile(P("taken.zip"), "someone else's file");
    // taken.zip already exists, so creation fails, leaves its content as it was and logs the
    // create line.
    EXPECT_FALSE(compressor_.CreateArchive(P("taken.zip"), P("a.txt")));
    EXPECT_EQ(testenv::ReadFile(P("taken.zip")), "someone else's file");
    EXPECT_NE(Log().find(kCreateLine), std::string::npos);

    ASSERT_TRUE(compressor_.CreateArchive(P("a.zip"), P("a.txt")));
    testenv::WriteFile(P("taken.txt"), "keep me");
    EXPECT_FALSE(compressor_.ExtractArchive(P("a.zip"), P("taken.txt")));
    EXPECT_EQ(testenv::ReadFile(P("taken.txt")), "keep me");
    EXPECT_NE(Log().find(kExtractLine), std::string::npos);

    // A missing source fails before any archive file is made.
    EXPECT_FALSE(compressor_.CreateArchive(P("b.zip"), P("missing.txt")));
    EXPECT_FALSE(testenv::Exists(P("b.zip")));
}

TEST_F(CompressorTest, OnlyOneArchiveMayBeOpen) {
    testenv::WriteFile(P("a.txt"), "abc");
    ASSERT_TRUE(compressor_.CreateArchive(P("a.zip"), P("a.txt")));
    ASSERT_TRUE(CompressorTestPeer::LeaveArchiveOpen(compressor_, P("a.zip")));

    // While another archive is open, creation is refused without touching the open one.
    EXPECT_FALSE(compressor_.CreateArchive(P("b.zip"), P("a.txt")));
    EXPECT_FALSE(testenv::Exists(P("b.zip")));
    EXPECT_TRUE(compressor_.IsArchiveOpen());

    // Extraction also fails while the archive is open, but that failure closes it, so the same
    // call at the end succeeds.
    EXPECT_FALSE(compressor_.ExtractArchive(P("a.zip"), P("a.out")));
    EXPECT_FALSE(compressor_.IsArchiveOpen());
    EXPECT_FALSE(testenv::Exists(P("a.out")));

    EXPECT_TRUE(compressor_.ExtractArchive(P("a.zip"), P("a.out")));
}

TEST_F(CompressorTest, AbortEndsExtractionAfterTheCurrentStep) {
    testenv::WriteBytes(P("big.bin"), testenv::RandomBytes(300000, 3));
    ASSERT_TRUE(compressor_.CreateArchive(P("big.zip"), P("big.bin")));

    // The hook requests an abort at the first step. The extraction finishes that step and stops,
    // so chunksDone is 1.
    CompressorTestPeer::SetStepHook(compressor_,
                                    [&] { compressor_.archiveCounters.abortRequested = 1; });
    EXPECT_FALSE(compressor_.ExtractArchive(P("big.zip"), P("big.out")));
    EXPECT_EQ(compressor_.archiveCounters.chunksDone.load(), 1u);
    // The call clears abortRequested before returning, so one request ends one call.
    EXPECT_EQ(compressor_.archiveCounters.abortRequested.load(), 0);
    EXPECT_FALSE(testenv::Exists(P("big.out")));
    EXPECT_FALSE(compressor_.IsArchiveOpen());

    // A request left over from before the call does not stop the next one.
    CompressorTestPeer::SetStepHook(compressor_, nullptr);
    // A flag set before the call, with no hook, does not stop this extraction; it runs to the end.
    compressor_.archiveCounters.abortRequested = 1;
    EXPECT_TRUE(compressor_.ExtractArchive(P("big.zip"), P("big.out")));
}

TEST_F(CompressorTest, AbortEndsCreationEarlyButStillClosesTheArchive) {
    testenv::WriteBytes(P("big.bin"), testenv::RandomBytes(300000, 4));
    CompressorTestPeer::SetThreads(compressor_, 2);  // a block is already with a thread
    CompressorTestPeer::SetStepHook(compressor_, [&] {
        // An abort is requested once two steps are done. Creation stops there (chunksDone exactly
        // 2), still returns true and closes a well-formed archive.
        if (compressor_.archiveCounters.chunksDone == 2) {
            compressor_.archiveCounters.abortRequested = 1;
        }
    });
    EXPECT_TRUE(compressor_.CreateArchive(P("big.zip"), P("big.bin")));
    EXPECT_EQ(compressor_.archiveCounters.chunksDone.load(), 2u);
    // busy back at 0 shows the worker threads are done with the archive by the time the call
    // returns.
    EXPECT_EQ(compressor_.archiveCounters.busy.load(), 0);
    EXPECT_FALSE(compressor_.IsArchiveOpen());
    EXPECT_EQ(CheckWithOtherTools(P("big.zip"), "big.bin"), 0);
}

TEST_F(CompressorTest, WriteFaultsFailAndRemoveThePartialFile) {
    testenv::WriteBytes(P("big.bin"), testenv::RandomBytes(400000, 9));
    CompressorTestPeer::SetThreads(compressor_, 2);  // failures while threads hold blocks
    ASSERT_TRUE(compressor_.CreateArchive(P("good.zip"), P("big.bin")));
    // good.zip's size puts the third fault 30 bytes before the end, in the central directory that
    // is written last.
    const std::uint64_t size = *platform::FileSize(P("good.zip"));
    // Faults at the first byte, inside the entry data and in the central directory.
    for (std::uint64_t after : {std::uint64_t{0}, std::uint64_t{150000}, size - 30}) {
        SCOPED_TRACE(after);
        // Each write fault must fail the call, delete the partial big.zip and close the archive.
        // The fault is cleared right after so the next pass writes normally.
        platform::InjectWriteFaultAfter(after);
        EXPECT_FALSE(compressor_.CreateArchive(P("big.zip"), P("big.bin")));
        platform::ClearWriteFault();
        EXPECT_FALSE(testenv::Exists(P("big.zip")));
        EXPECT_FALSE(compressor_.IsArchiveOpen());
    }
    EXPECT_NE(Log().find(kCreateLine), std::string::npos);

    // Extraction's output fails after 100000 written bytes, and the partial big.out must be
    // removed.
    platform::InjectWriteFaultAfter(100000);
    EXPECT_FALSE(compressor_.ExtractArchive(P("good.zip"), P("big.out")));
    platform::ClearWriteFault();
    EXPECT_FALSE(testenv::Exists(P("big.out")));
    EXPECT_NE(Log().find(kExtractLine), std::string::npos);
}

}  // namespace
