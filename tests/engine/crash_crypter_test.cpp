// The crypter's guarded routines: a fault inside one writes a dump, logs the
// routine's exception line, gives its failure result, leaves no file open and
// lets the next call work.
#include <filesystem>

#include "CrashFixture.h"
#include "EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using crashtest::kCrashLine;
using enginetest::Bytes;

// Counts the entries under /proc/self/fd, which include the iterator's own open directory; every
// call counts that one too, so equal counts before and after a call show the call left no
// descriptor open.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class CrypterCrashTest : public crashtest::CrashTest {
  protected:
    // Runs the base setup first, then sets the default app folder, then makes the docs folder and
    // the out folder that decryption places restored files in.
    void SetUp() override {
        CrashTest::SetUp();
        SetDefaultAppFolder();
        fs::create_directories(Doc(""));
        fs::create_directories(Box().Root() + "/out");
    }
    std::string Doc(const std::string& name) const { return Box().Root() + "/docs/" + name; }
    // The crash line comes first, then the routine's own line.
    void ExpectFaultLogged(const std::string& line) const {
        const auto messages = LogMessages();
        const auto crash = std::find(messages.begin(), messages.end(), kCrashLine);
        ASSERT_NE(crash, messages.end());
        // An ASSERT failure here returns from this helper only; the test goes on with the failure
        // recorded.
        EXPECT_NE(std::find(crash, messages.end(), line), messages.end()) << line;
    }

    CKorvaneCrypter crypter;
};

TEST_F(CrypterCrashTest, FaultInEncryptFileFailsThatFileAndTheNextOneIsEncrypted) {
    // Three full 8192-byte chunks and 100 more, so the fault strikes a job of several chunks.
    const Bytes first = testenv::RandomBytes(3 * 8192 + 100, 1);
    const Bytes second = testenv::RandomBytes(5000, 2);
    testenv::WriteBytes(Doc("first.bin"), first);
    testenv::WriteBytes(Doc("second.bin"), second);
    const std::size_t descriptors = OpenDescriptors();

    platform::ArmFaultPoint("EncryptFile");
    EXPECT_EQ(
        crypter.EncryptFile(Doc("first.bin"), "first.bin.tmp", Doc("first.KRVN"), "pw", nullptr),
        engine::kEncryptContainerFailed);
    ExpectFaultLogged("### Exception in CKorvaneCrypter::EncryptFile [File: " + Doc("first.bin") +
                      "]");
    EXPECT_EQ(NewDumps().size(), 1u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Like every failed encryption, the partial container is the caller's to remove.
    EXPECT_TRUE(testenv::Exists(Doc("first.KRVN")));
    // The source is only read, so a fault while encrypting leaves it byte for byte as before.
    EXPECT_EQ(testenv::ReadBytes(Doc("first.bin")), first);

    ASSERT_EQ(
        crypter.EncryptFile(Doc("second.bin"), "second.bin.tmp", Doc("second.KRVN"), "pw", nullptr),
        engine::kEncryptOk);
    ASSERT_EQ(
        crypter.DecryptFile(Doc("second.KRVN"), Box().Root() + "/out/x", "", false, "pw", nullptr),
        engine::kDecryptOk);
    // The placement out/x names only the folder; the file lands under the stored name
    // second.bin.tmp.
    EXPECT_EQ(testenv::ReadBytes(Box().Root() + "/out/second.bin.tmp"), second);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Still one dump: the successful calls after the fault wrote none.
    EXPECT_EQ(NewDumps().size(), 1u);
}

TEST_F(CrypterCrashTest, FaultInDecryptFileRemovesThePartialOutputAndTheRetryWorks) {
    const Bytes data = testenv::RandomBytes(4 * 8192 + 7, 3);
    testenv::WriteBytes(Doc("data.bin"), data);
    ASSERT_EQ(crypter.EncryptFile(Doc("data.bin"), "data.bin.tmp", Doc("data.KRVN"), "pw", nullptr),
              0);
    const std::size_t descriptors = OpenDescriptors();
    const std::string placement = Box().Root() + "/out/data.bin";

    platform::ArmFaultPoint("DecryptFile");
    EXPECT_EQ(crypter.DecryptFile(Doc("data.KRVN"), placement, "", false, "pw", nullptr),
              engine::kDecryptReadWriteFailed);
    ExpectFaultLogged("### Exception in CKorvaneCrypter::DecryptFile [File: " + Doc("data.KRVN") +
                      "]");
    EXPECT_EQ(NewDumps().size(), 1u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The out folder was empty before, so an empty listing means the partial output was removed.
    EXPECT_TRUE(FolderNames(Box().Root() + "/out").empty());

    ASSERT_EQ(crypter.DecryptFile(Doc("data.KRVN"), placement, "", false, "pw", nullptr),
              engine::kDecryptOk);
    EXPECT_EQ(testenv::ReadBytes(Box().Root() + "/out/data.bin.tmp"), data);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(CrypterCrashTest, FaultReadingTheMagicGivesClass0) {
    testenv::WriteFile(Doc("c.KRVN"), "KRVANEE and more");
    const std::size_t descriptors = OpenDescriptors();
    for (const char* point : {"IsFileAlreadyEncrypted", "ReadContainerMagic"}) {
        SCOPED_TRACE(point);
        platform::ArmFaultPoint(point);
        // Either point's fault makes the check answer "no magic", although the file starts with
        // the current magic.
        EXPECT_EQ(IsFileAlreadyEncrypted(Doc("c.KRVN")), engine::kMagicNone);
        ExpectFaultLogged("### Exception in CKorvaneCryptDlg::IsFileAlreadyEncrypted");
        EXPECT_EQ(OpenDescriptors(), descriptors);
        // The same check right after the faulted one sees the current magic, so the fault struck
        // once and left nothing behind.
        EXPECT_EQ(IsFileAlreadyEncrypted(Doc("c.KRVN")), engine::kMagicCurrent);
    }
}

TEST_F(CrypterCrashTest, FaultInAVersionRoutineKeepsTheVersionInForce) {
    struct Case {
        const char* point;
        const char* line;
    };
    const Case cases[] = {
        {"GetDataEncVersionSEH", "### Exception in CKorvaneCrypter::GetDataEncVersionSEH"},
        {"ConvertStringTODWORD", "### Exception in CKorvaneCrypter::ConvertStringTODWORD"},
        {"ConvertStringTODWORDSEH", "### Exception in CKorvaneCrypter::ConvertStringTODWORDSEH"},
        {"ParseVersionNo", "### Exception in CKorvaneCrypter::ParseVersionNo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        // A fresh sandbox per case confines the dump count and the log to this case, so each case
        // expects exactly one new dump.
        FreshSandbox();
        SetDefaultAppFolder();
        enginetest::SetDataEncVersion("2.5");
        CKorvaneCrypter fresh;
        platform::ArmFaultPoint(c.point);
        fresh.GetDataEncVersionSEH();
        // The fault leaves the fresh crypter at its initial format version rather than at a
        // half-parsed one.
        EXPECT_EQ(fresh.currentVersion, engine::kInitialFormatVersion);
        ExpectFaultLogged(c.line);
        EXPECT_EQ(NewDumps().size(), 1u);
        fresh.GetDataEncVersionSEH();
        // The retry reads the stored 2.5: major 2 in the high 16 bits and minor 5 in the low 16
        // bits give 0x00020005.
        EXPECT_EQ(fresh.currentVersion, 0x00020005u);
    }

    crypter.containerVersion = 0x00030004;
    platform::ArmFaultPoint("CovertDataVersionNoDWORDToString");
    crypter.CovertDataVersionNoDWORDToString();
    // The faulted conversion leaves the text empty; the retry gives "3.4" from high half 3 and low
    // half 4.
    EXPECT_EQ(crypter.containerVersionText, "");
    ExpectFaultLogged("### Exception in CKorvaneCrypter::CovertDataVersionNoDWORDToString()");
    crypter.CovertDataVersionNoDWORDToString();
    EXPECT_EQ(crypter.containerVersionText, "3.4");
}

}  // namespace
