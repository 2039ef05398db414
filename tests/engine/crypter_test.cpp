/*
 * Drives the crypter end to end on real files in a sandbox, checking the container's byte layout,
 * exact restoration, and the numeric result of every refusal and failure. Each test either
 * encrypts through the fixture's Encrypt or builds a container by hand with BuildContainer, then
 * calls DecryptFile. It compares outputPath, restoredPath, the written bytes and the folder
 * listing before and after the call. The layout the tests rely on is a 7-byte magic, a 16-byte IV,
 * an encrypted header, a zero 32-bit word at 1191, the format version at 1195, and the data area
 * from byte 1199.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "platform/File.h"
#include "support/Log.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

class CrypterTest : public EngineTest {};

TEST_F(CrypterTest, DataAreaSizesAndExactRestoration) {
    // These sizes sit around the 8192-byte chunk and the 4-byte marker: 8188 plus the marker fills
    // one chunk exactly, and 8189 to 8192 spill into the next one.
    const std::size_t sizes[] = {0,    12,    8188,  8189,     8190,           8191,
                                 8192, 16380, 16384, 3 * 8192, 3 * 8192 + 8188};
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        const Bytes data = testenv::RandomBytes(n, static_cast<std::uint32_t>(n));
        const std::string name = "file" + std::to_string(n) + ".bin";
        const std::string container = Encrypt(name, data);
        const Bytes bytes = testenv::ReadBytes(container);
        // The area holds the source plus 4 bytes, padded up by 1 to 16 bytes to a multiple of 16:
        // n = 12 gives 16 * (16 / 16 + 1) = 32, and n = 8188 gives 16 * 513 = 8208.
        const std::size_t area = 16 * ((n + 4) / 16 + 1);
        // Magic, IV, header and the two 32-bit words take the 1199 bytes before the area.
        ASSERT_EQ(bytes.size(), 1199 + area);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "KRVANEE");
        EXPECT_EQ(Le32(bytes, 1191), 0u);
        EXPECT_EQ(Le32(bytes, 1195), 0x00010000u);  // readable without the password

        fs::remove(Doc(name));
        // The placement's name is replaced: the file comes back under the stored name, the source
        // name plus ".tmp", in the placement's folder.
        ASSERT_EQ(crypter.DecryptFile(container, Doc(name), "", false, "secret1", nullptr), 0);
        EXPECT_EQ(crypter.outputPath, Doc(name + ".tmp"));
        EXPECT_EQ(crypter.restoredPath, Doc(name));
        EXPECT_EQ(testenv::ReadBytes(Doc(name + ".tmp")), data);
    }
}

TEST_F(CrypterTest, SourcesHoldingTheMarkerAreRestoredUnchanged) {
    Bytes tail8192 = testenv::RandomBytes(8192, 3);
    // Puts the marker text in the last 4 bytes of a full 8192-byte chunk, right at the chunk
    // boundary.
    std::copy_n("KRVN", 4, tail8192.end() - 4);
    Bytes markerThenZero = ToBytes("abcKRVN");
    // The marker followed by zero bytes, which looks like padding after a real marker.
    markerThenZero.resize(12, 0);
    const Bytes cases[] = {ToBytes("KRVN"), ToBytes("xyzKRVN"), ToBytes("KRVNKRVNKRVN"),
                           markerThenZero, tail8192};
    int i = 0;
    for (const Bytes& data : cases) {
        SCOPED_TRACE(i);
        const std::string name = "m" + std::to_string(i++) + ".txt";
        const std::string container = Encrypt(name, data);
        fs::remove(Doc(name));
        ASSERT_EQ(crypter.DecryptFile(container, Doc(name), "", false, "secret1", nullptr), 0);
        EXPECT_EQ(testenv::ReadBytes(crypter.outputPath), data);
    }
}

TEST_F(CrypterTest, SourceBeginningWithEitherMagicIsRefusedBeforeAnyContainer) {
    for (const char* magic : {"KRVANEE and more", "KORVANE and more"}) {
        testenv::WriteFile(Doc("in.txt"), magic);
        EXPECT_EQ(crypter.EncryptFile(Doc("in.txt"), "in.txt.tmp", Doc("out.KRVN"), "pw", nullptr),
                  6);
        EXPECT_FALSE(testenv::Exists(Doc("out.KRVN")));
    }
}

TEST_F(CrypterTest, WrongPasswordGives8AndNoOutput) {
    const std::string container = Encrypt("a.txt", ToBytes("hello"));
    fs::remove(Doc("a.txt"));
    const auto before = ListNames(Docs());
    // 8 is a password that does not match the header; the unchanged listing shows that no output
    // file was made.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("a.txt"), "", false, "secret2", nullptr), 8);
    EXPECT_EQ(ListNames(Docs()), before);
    // Same key bytes (only low bytes count), different UTF-16 text: still refused.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("a.txt"), "", false,
                                  "s\xC5\xA5"
                                  "cret1",
                                  nullptr),
              8);
    EXPECT_EQ(ListNames(Docs()), before);
}

TEST_F(CrypterTest, FormatVersionChangedBetweenEncryptionAndDecryption) {
    SetDataEncVersion("2.5");
    const std::string container = Encrypt("v.txt", ToBytes("versioned"));
    fs::remove(Doc("v.txt"));
    // Version 2.5 is stored in the clear at byte 1195 as 0x00020005.
    EXPECT_EQ(Le32(testenv::ReadBytes(container), 1195), 0x00020005u);

    SetDataEncVersion("1.0");
    // The version is compared before the password.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("v.txt"), "", false, "wrong", nullptr), 10);
    // 10 comes even with the right password, because the stored version differs from the 1.0 now
    // in force; nothing is written.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("v.txt"), "", false, "secret1", nullptr), 10);
    // The refused call still records the container's version, and the text conversion renders it
    // as 2.5.
    EXPECT_EQ(crypter.containerVersion, 0x00020005u);
    crypter.CovertDataVersionNoDWORDToString();
    EXPECT_EQ(crypter.containerVersionText, "2.5");
    EXPECT_FALSE(testenv::Exists(Doc("v.txt.tmp")));

    SetDataEncVersion("2.5");
    // Putting 2.5 back in force lets the same container decrypt.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("v.txt"), "", false, "secret1", nullptr), 0);
    EXPECT_EQ(testenv::ReadFile(Doc("v.txt.tmp")), "versioned");
}

TEST_F(CrypterTest, MagicClasses) {
    const std::string container = Encrypt("c.txt", ToBytes("data"));
    testenv::WriteFile(Doc("old.KRVN"), "KORVANE" + std::string(2000, 'x'));
    testenv::WriteFile(Doc("short"), "KRVANE");
    testenv::WriteFile(Doc("plain"), "just text");
    // Class 1 is the current magic, 2 the older KORVANE one, and 0 a short, plain or missing file;
    // a closed file gives 3.
    EXPECT_EQ(IsFileAlreadyEncrypted(container), 1);
    EXPECT_EQ(IsFileAlreadyEncrypted(Doc("old.KRVN")), 2);
    EXPECT_EQ(IsFileAlreadyEncrypted(Doc("short")), 0);
    EXPECT_EQ(IsFileAlreadyEncrypted(Doc("plain")), 0);
    EXPECT_EQ(IsFileAlreadyEncrypted(Doc("missing")), 0);
    platform::File closed;
    EXPECT_EQ(ReadContainerMagic(closed), 3);

    // Only the current magic is decryptable: the old magic and plain text give 7, and a missing
    // file gives 2.
    EXPECT_EQ(crypter.DecryptFile(Doc("old.KRVN"), Doc("old"), "", false, "secret1", nullptr), 7);
    EXPECT_EQ(crypter.DecryptFile(Doc("plain"), Doc("plain"), "", false, "secret1", nullptr), 7);
    EXPECT_EQ(crypter.DecryptFile(Doc("none"), Doc("none"), "", false, "secret1", nullptr), 2);
}

TEST_F(CrypterTest, TakenRestoredNameAsksTheResolver) {
    const std::string container = Encrypt("report.docx", ToBytes("report body"));
    // report.docx itself still exists: the restored name is taken.
    FixedResolver resolver(crypter);
    RecordingSink sink;
    sink.resolver = &resolver;
    const auto before = ListNames(Docs());

    // 4 comes because the output name is taken and the resolver declines; the resolver was asked
    // exactly once, with the would-be output path.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("report.docx"), "", false, "secret1", &sink), 4);
    EXPECT_EQ(resolver.asked, std::vector<std::string>{Doc("report.docx.tmp")});
    EXPECT_EQ(ListNames(Docs()), before);  // declined: nothing written

    // A leftover saveAsPath is not taken as an answer when there is no sink to ask.
    crypter.saveAsPath = "stale answer";
    EXPECT_EQ(crypter.DecryptFile(container, Doc("report.docx"), "", false, "secret1", nullptr), 4);
    EXPECT_EQ(ListNames(Docs()), before);  // no resolver counts as declined

    resolver.answer = Doc("copy.docx");
    // The answer gets ".tmp" added for the output and stands as the restored path; the original
    // report.docx is left as it was.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("report.docx"), "", false, "secret1", &sink), 0);
    EXPECT_EQ(crypter.outputPath, Doc("copy.docx.tmp"));
    EXPECT_EQ(crypter.restoredPath, Doc("copy.docx"));
    EXPECT_EQ(testenv::ReadFile(Doc("copy.docx.tmp")), "report body");
    EXPECT_EQ(testenv::ReadFile(Doc("report.docx")), "report body");
}

TEST_F(CrypterTest, ExistingDecryptedNameIsNeverReplacedOrFollowed) {
    const std::string container = Encrypt("report.docx", ToBytes("secret body"));
    fs::remove(Doc("report.docx"));
    testenv::WriteFile(Doc("report.docx.tmp"), "user's own file");
    testenv::WriteFile(sandbox.Path("outside"), "outside");
    // The second candidate name is a symlink, which must be skipped rather than written through.
    fs::create_symlink(sandbox.Path("outside"), Doc("report.docx.2.tmp"));

    ASSERT_EQ(crypter.DecryptFile(container, Doc("report.docx"), "", false, "secret1", nullptr), 0);
    // Candidates go name.tmp, name.2.tmp, name.3.tmp; the first two exist, one of them as a link,
    // so the third is used.
    EXPECT_EQ(crypter.outputPath, Doc("report.docx.3.tmp"));
    EXPECT_EQ(crypter.restoredPath, Doc("report.docx"));
    EXPECT_EQ(testenv::ReadFile(Doc("report.docx.3.tmp")), "secret body");
    EXPECT_EQ(testenv::ReadFile(Doc("report.docx.tmp")), "user's own file");
    EXPECT_EQ(testenv::ReadFile(sandbox.Path("outside")), "outside");
}

TEST_F(CrypterTest, RedirectedOutputGoesToTheOtherFolder) {
    const std::string container = Encrypt("r.txt", ToBytes("redirected"));
    fs::remove(Doc("r.txt"));
    const std::string temp = sandbox.Path("tmp");
    // With the flag set, the output goes to the given folder, while restoredPath still names the
    // placement's folder.
    ASSERT_EQ(crypter.DecryptFile(container, Doc("r.txt"), temp, true, "secret1", nullptr), 0);
    EXPECT_EQ(crypter.outputPath, temp + "/r.txt.tmp");
    EXPECT_EQ(crypter.restoredPath, Doc("r.txt"));
    EXPECT_EQ(testenv::ReadFile(temp + "/r.txt.tmp"), "redirected");
}

TEST_F(CrypterTest, SourcePathWithoutSeparatorGives5AfterTheMagic) {
    testenv::WriteFile(Doc("local.txt"), "x");
    ASSERT_EQ(chdir(Docs().c_str()), 0);
    // 5 means the source path has no separator to split the name from; the magic was already
    // written, so the container holds just those 7 bytes.
    EXPECT_EQ(crypter.EncryptFile("local.txt", "local.txt.tmp", Doc("local.KRVN"), "pw", nullptr),
              5);
    EXPECT_EQ(testenv::ReadFile(Doc("local.KRVN")), "KRVANEE");
}

TEST_F(CrypterTest, MissingAndOversizedArgumentsGive1BeforeAnyFile) {
    testenv::WriteFile(Doc("s.txt"), "x");
    const std::string pw32(32, 'p');
    // 515 + 4 = 519 UTF-16 units is the longest name accepted; one more character is refused.
    const std::string name519 = std::string(515, 'n') + ".tmp";
    struct Case {
        std::string source, name, container, password;
        int code;
    };
    // Every case gets its code before any container exists: 1 for an empty, over-long or ".."
    // argument, and 2 for a source that cannot be opened.
    const Case cases[] = {
        {"", "s.txt.tmp", Doc("o.KRVN"), "pw", 1},
        {Doc("s.txt"), "s.txt.tmp", "", "pw", 1},
        {Doc("s.txt"), "s.txt.tmp", Doc("o.KRVN"), "", 1},
        {Doc("s.txt"), "s.txt.tmp", Doc("o.KRVN"), pw32 + "p", 1},
        {Doc("s.txt"), name519 + "x", Doc("o.KRVN"), "pw", 1},
        // 33 units although only 17 characters: counted in UTF-16 units.
        {Doc("s.txt"), "s.txt.tmp", Doc("o.KRVN"),
         std::string(16, 'a') + "\xF0\x9F\x98\x80" + std::string(15, 'a'), 1},
        {Doc("s.txt"), "", Doc("o.KRVN"), "pw", 1},
        {Doc("s.txt"), "../s.txt.tmp", Doc("o.KRVN"), "pw", 1},
        {Doc("missing"), "s.txt.tmp", Doc("o.KRVN"), "pw", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password);
        EXPECT_EQ(crypter.EncryptFile(c.source, c.name, c.container, c.password, nullptr), c.code);
        EXPECT_FALSE(testenv::Exists(Doc("o.KRVN")));
    }
    // The limits themselves are accepted.
    ASSERT_EQ(crypter.EncryptFile(Doc("s.txt"), name519, Doc("long.KRVN"), "pw", nullptr), 0);
    ASSERT_EQ(crypter.EncryptFile(Doc("s.txt"), "o.txt.tmp", Doc("o.KRVN"), pw32, nullptr), 0);
    // The 32-unit password at the limit also decrypts.
    ASSERT_EQ(crypter.DecryptFile(Doc("o.KRVN"), Doc("o"), "", false, pw32, nullptr), 0);
    EXPECT_EQ(testenv::ReadFile(Doc("o.txt.tmp")), "x");

    const auto before = ListNames(Docs());
    // Decryption checks the same limits and gives 1; a placement with no separator gives 4; none
    // of these calls writes anything.
    EXPECT_EQ(crypter.DecryptFile(Doc("o.KRVN"), Doc("o"), "", false, pw32 + "p", nullptr), 1);
    EXPECT_EQ(crypter.DecryptFile("", Doc("o"), "", false, pw32, nullptr), 1);
    EXPECT_EQ(crypter.DecryptFile(Doc("o.KRVN"), "", "", false, pw32, nullptr), 1);
    EXPECT_EQ(crypter.DecryptFile(Doc("o.KRVN"), Doc("o"), "", false, "", nullptr), 1);
    EXPECT_EQ(crypter.DecryptFile(Doc("o.KRVN"), "o", "", false, pw32, nullptr), 4);
    EXPECT_EQ(ListNames(Docs()), before);
}

TEST_F(CrypterTest, UnsafeStoredNamesAreRefusedAndNothingIsWritten) {
    fs::create_directories(Doc("inner"));
    struct Case {
        std::u16string name;
        int code;
    };
    // Each name is refused with 7 before anything is written. The reasons are that it escapes the
    // folder, has a separator, leaves "", "." or ".." once ".tmp" is removed, or holds a lone
    // surrogate. The 520-unit name gives 1.
    const Case cases[] = {
        {u"", 7},
        {u".", 7},
        {u"..", 7},
        {u"../evil.tmp", 7},
        {u"sub/x.tmp", 7},
        {u"/abs.tmp", 7},
        {u".tmp", 7},
        {u"..tmp", 7},
        {u"...tmp", 7},
        {std::u16string(520, u'a'), 1},  // no terminator: over 519 units
        {u".profile.tmp", 7},            // a hidden name from a container not named for it
        {std::u16string(u"caf") + char16_t(0xD800) + u".tmp", 7},  // would come back as U+FFFD
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.name));
        // The container sits in a subfolder, so a name that escapes it would show up in the docs
        // listing.
        testenv::WriteBytes(Doc("inner/evil.KRVN"),
                            BuildContainer(c.name, u"pw", 0x00010000, PlainDataArea(ToBytes("x"))));
        const auto inner = ListNames(Doc("inner"));
        const auto docs = ListNames(Docs());
        EXPECT_EQ(crypter.DecryptFile(Doc("inner/evil.KRVN"), Doc("inner/evil"), "", false, "pw",
                                      nullptr),
                  c.code);
        EXPECT_EQ(ListNames(Doc("inner")), inner);
        EXPECT_EQ(ListNames(Docs()), docs);
    }
}

TEST_F(CrypterTest, DamagedContainersGive7AndLeaveNoOutput) {
    const Bytes good = BuildContainer(u"d.txt.tmp", u"pw", 0x00010000, PlainDataArea(ToBytes("x")));
    Bytes odd = good;
    // Five trailing bytes leave the data area off a 16-byte boundary.
    odd.insert(odd.end(), {1, 2, 3, 4, 5});
    // Cut right after the first 1199 bytes, so the data area is empty.
    Bytes noData(good.begin(), good.begin() + 1199);
    // Thirty-two bytes with no marker anywhere.
    Bytes noMarker = BuildContainer(u"d.txt.tmp", u"pw", 0x00010000, Bytes(32, 'z'));
    // The marker earlier than the final 20 bytes does not count.
    Bytes early = ToBytes("KRVN");
    early.resize(48, 0);
    Bytes earlyMarker = BuildContainer(u"d.txt.tmp", u"pw", 0x00010000, early);
    int i = 0;
    for (const Bytes& container : {odd, noData, noMarker, earlyMarker}) {
        SCOPED_TRACE(i++);
        testenv::WriteBytes(Doc("d.KRVN"), container);
        const auto before = ListNames(Docs());
        EXPECT_EQ(crypter.DecryptFile(Doc("d.KRVN"), Doc("d"), "", false, "pw", nullptr), 7);
        EXPECT_EQ(ListNames(Docs()), before);
    }
}

TEST_F(CrypterTest, FailedWritesNeverGive0) {
    SetDataEncVersion("1.0");  // no log line between the counted writes
    const Bytes data = testenv::RandomBytes(3 * 8192 + 100, 5);
    testenv::WriteBytes(Doc("w.bin"), data);
    struct Case {
        std::uint64_t allowed;
        int code;
    };
    // Magic, IV, header, first chunk, final piece.
    const Case cases[] = {{0, 4},   {6, 4},           {10, 4},
                          {500, 4}, {1199 + 8000, 4}, {1199 + 3 * 8192 + 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        platform::InjectWriteFaultAfter(c.allowed);
        EXPECT_EQ(crypter.EncryptFile(Doc("w.bin"), "w.bin.tmp", Doc("w.KRVN"), "pw", nullptr),
                  c.code);
        platform::ClearWriteFault();
    }
    ASSERT_EQ(crypter.EncryptFile(Doc("w.bin"), "w.bin.tmp", Doc("w.KRVN"), "pw", nullptr), 0);
    fs::remove(Doc("w.bin"));
    const auto before = ListNames(Docs());
    // When decryption hits a write fault it gives 5 and removes the partial output, so the listing
    // stays the same.
    for (std::uint64_t allowed : {0ull, 100ull, 3ull * 8192}) {
        SCOPED_TRACE(allowed);
        platform::InjectWriteFaultAfter(allowed);
        EXPECT_EQ(crypter.DecryptFile(Doc("w.KRVN"), Doc("w.bin"), "", false, "pw", nullptr), 5);
        platform::ClearWriteFault();
        EXPECT_EQ(ListNames(Docs()), before);
    }
}

TEST_F(CrypterTest, ProgressReportsChangesAfterTheFirstRememberedValue) {
    // Reads end at 8192, 16384, 24576 and 24676 bytes: 33, 66, 99 and 100 percent.
    const Bytes data = testenv::RandomBytes(3 * 8192 + 100, 9);
    testenv::WriteBytes(Doc("p.bin"), data);
    RecordingSink sink;
    ASSERT_EQ(crypter.EncryptFile(Doc("p.bin"), "p.bin.tmp", Doc("p.KRVN"), "pw", &sink), 0);
    // A fresh crypter stores its first value, 33 (8192 * 100 / 24676), without reporting it; only
    // the later changes arrive.
    EXPECT_EQ(sink.percents, (std::vector<int>{66, 99, 100}));
    sink.percents.clear();
    ASSERT_EQ(crypter.EncryptFile(Doc("p.bin"), "p.bin.tmp", Doc("p.KRVN"), "pw", &sink), 0);
    // With 100 remembered from the run before, 33 is now a change and is reported.
    EXPECT_EQ(sink.percents, (std::vector<int>{33, 66, 99, 100}));

    // Decryption keeps its own last value; a data area of 24688 bytes is read
    // as 8192, 16384, 24576 and 24688 bytes.
    sink.percents.clear();
    fs::remove(Doc("p.bin"));
    ASSERT_EQ(crypter.DecryptFile(Doc("p.KRVN"), Doc("p.bin"), "", false, "pw", &sink), 0);
    // Decryption starts without a remembered value of its own, so its 33 is again only stored;
    // 24576 * 100 / 24688 gives 99.
    EXPECT_EQ(sink.percents, (std::vector<int>{66, 99, 100}));

    // The + 1: a one-byte file reports 200.
    testenv::WriteFile(Doc("one"), "1");
    sink.percents.clear();
    ASSERT_EQ(crypter.EncryptFile(Doc("one"), "one.tmp", Doc("one.KRVN"), "pw", &sink), 0);
    // The remembered encryption value is 100, so the single value, 200, is a change and is
    // reported.
    EXPECT_EQ(sink.percents, (std::vector<int>{200}));
}

TEST_F(CrypterTest, CancelGives9AndDecryptionLeavesNoOutput) {
    const Bytes data = testenv::RandomBytes(10 * 8192, 4);
    testenv::WriteBytes(Doc("big.bin"), data);
    RecordingSink sink;
    // Setting the flag from the first progress report stops the job with 9.
    sink.onProgress = [&](int) { crypter.cancelRequested = true; };
    EXPECT_EQ(crypter.EncryptFile(Doc("big.bin"), "big.bin.tmp", Doc("big.KRVN"), "pw", &sink), 9);

    ASSERT_EQ(crypter.EncryptFile(Doc("big.bin"), "big.bin.tmp", Doc("big.KRVN"), "pw", nullptr),
              0);
    EXPECT_FALSE(crypter.cancelRequested);  // cleared when a call starts
    fs::remove(Doc("big.bin"));
    const auto before = ListNames(Docs());
    EXPECT_EQ(crypter.DecryptFile(Doc("big.KRVN"), Doc("big.bin"), "", false, "pw", &sink), 9);
    EXPECT_EQ(ListNames(Docs()), before);
}

// The gate comes before every chunk, whatever the percentages do, so a job
// can be held or cancelled within one chunk in both directions.
TEST_F(CrypterTest, GateIsPassedBeforeEveryChunk) {
    const Bytes data = testenv::RandomBytes(40 * 8192 + 10, 6);  // 41 chunks; 1 % is 3277 bytes
    testenv::WriteBytes(Doc("g.bin"), data);
    RecordingSink sink;
    ASSERT_EQ(crypter.EncryptFile(Doc("g.bin"), "g.bin.tmp", Doc("g.KRVN"), "pw", &sink), 0);
    // One gate for each of the 41 chunks read: 40 full ones and the 10-byte rest.
    EXPECT_EQ(sink.gates, 41);
    fs::remove(Doc("g.bin"));
    sink.gates = 0;
    ASSERT_EQ(crypter.DecryptFile(Doc("g.KRVN"), Doc("g.bin"), "", false, "pw", &sink), 0);
    EXPECT_EQ(sink.gates, 41);  // the data area is 40 chunks and 32 bytes

    // Cancelled at the 5th gate: no further chunk is read or written.
    const auto containerSize = fs::file_size(Doc("g.KRVN"));
    // The fifth gate sets the flag, so the job stops there before that chunk is read.
    sink.onGate = [&](int gate) {
        if (gate == 5)
            crypter.cancelRequested = true;
    };
    sink.gates = 0;
    fs::remove(Doc("g.bin"));
    EXPECT_EQ(crypter.DecryptFile(Doc("g.KRVN"), Doc("g.bin"), "", false, "pw", &sink), 9);
    EXPECT_EQ(sink.gates, 5);
    // The cancelled decryption left the container's size unchanged; the encryption to x.KRVN stops
    // at the same gate.
    EXPECT_EQ(fs::file_size(Doc("g.KRVN")), containerSize);
    testenv::WriteBytes(Doc("g.bin"), data);
    sink.gates = 0;
    EXPECT_EQ(crypter.EncryptFile(Doc("g.bin"), "g.bin.tmp", Doc("x.KRVN"), "pw", &sink), 9);
    EXPECT_EQ(sink.gates, 5);
}

TEST_F(CrypterTest, DataEncVersionParsing) {
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    const std::uint32_t kept = 0x00070008;
    // The major number takes the high 16 bits and the minor the low 16, and empty tokens are
    // skipped, so "..3..4.9" is 3.4. An unparsable token gives 0, and " 2.x" keeps 2. 65537 keeps
    // its low 16 bits, and fewer than two tokens leave the version as it was.
    const Case cases[] = {
        {"1.0", 0x00010000}, {"2.5", 0x00020005},  {"..3..4.9", 0x00030004},
        {"a.b", 0x00000000}, {" 2.x", 0x00020000}, {"65537.1", 0x00010001},
        {"7", kept},         {"", kept},           {"...", kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetDataEncVersion(c.text);
        crypter.currentVersion = kept;
        crypter.GetDataEncVersionSEH();
        EXPECT_EQ(crypter.currentVersion, c.expected);
        // versionText keeps the raw text, whether or not it parsed.
        EXPECT_EQ(crypter.versionText, c.text);
    }
    const std::string log = testenv::ReadFile(support::LogFilePath());
    EXPECT_NE(log.find("### No string to tokenize from dataencrypt version no"), std::string::npos);
    EXPECT_NE(log.find("### No string to tokenize from dataencrypt logic no"), std::string::npos);
    EXPECT_NE(log.find("### Failed to Parse data envryption version no in "
                       "CKorvaneCrypter::ConvertStringTODWORDSEH"),
              std::string::npos);

    crypter.containerVersion = 0xFFFF0010;
    crypter.CovertDataVersionNoDWORDToString();
    // Both halves are printed in decimal: 0xFFFF is 65535 and 0x10 is 16.
    EXPECT_EQ(crypter.containerVersionText, "65535.16");
}

TEST_F(CrypterTest, MissingProductKeyKeepsTheVersionAndLogs) {
    // Without SetDataEncVersion the version cannot be read, so the preset value stays and the
    // failure is logged.
    crypter.currentVersion = 0x00030001;
    crypter.GetDataEncVersionSEH();
    EXPECT_EQ(crypter.currentVersion, 0x00030001u);
    EXPECT_NE(testenv::ReadFile(support::LogFilePath())
                  .find("### Failed in CKorvaneCrypter::GetDataEncVersionSEH::RegOpenKeyEx"),
              std::string::npos);
}

TEST(HiddenStoredNames, OnlyFromAHiddenContainerOrTheOneNamedForThem) {
    struct Case {
        const char* stored;
        const char* container;
        bool allowed;
    };
    // A dotted stored name passes from a hidden container, or from one named as the stored name
    // without ".tmp", its leading dot as '_', plus .KRVN. That match is exact and case-sensitive.
    // Undotted names always pass.
    const Case cases[] = {
        {".profile.tmp", "/h/_profile.KRVN", true},
        {".bash_login.tmp", "/h/_bash_login.KRVN", true},
        {".config.yml.tmp", "/h/.config_yml.KRVN", true},
        {".profile.tmp", "/h/.anything.KRVN", true},
        {".profile", "/h/_profile.KRVN", true},  // not an archive: the name itself
        {".bash_login.tmp", "/h/holiday_jpg.KRVN", false},
        {".profile.tmp", "/h/_PROFILE.KRVN", false},
        {".profile.tmp", "/h/_profile.2.KRVN", false},
        {".profile.tmp", "/h/profile.KRVN", false},
        {"report.docx.tmp", "/h/anything.KRVN", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::IsHiddenNameAllowed(c.stored, c.container), c.allowed)
            << c.stored << " from " << c.container;
}

TEST(GetFileNamePart, TextAfterTheLastSeparator) {
    EXPECT_EQ(GetFileNamePart("/a/b/c.txt"), "c.txt");
    // A trailing separator gives an empty name, while a bare name gives no value at all.
    EXPECT_EQ(GetFileNamePart("/a/b/"), "");
    EXPECT_EQ(GetFileNamePart("c.txt"), std::nullopt);
}

}  // namespace
