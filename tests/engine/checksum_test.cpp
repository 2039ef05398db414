/*
 * Tests the container checksum: its value over raw files and its running form over pieces, sealing
 * a container with a four-byte trailer, verifying it, putting the trailer back, and recording
 * failed checks in an INI file. Each test works in EngineTest's docs folder; Sealed encrypts a
 * file, drops the source and appends the trailer. The tests hold the files to the byte:
 * verification, a failed write, a fault during an update or a kill during decryption must leave
 * the container as it was, and no by-name call may write through a symlink. fork, waitpid and
 * chmod make this file POSIX only.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "engine/Checksum.h"
#include "platform/File.h"
#include "platform/Ini.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

// The checksum folded after every word, as the algorithm is written.
std::uint32_t ReferenceChecksum(const Bytes& data) {
    // Each 16-bit little-endian word is added and the carry out of bit 15 folded back at once; the
    // byte count is added last and not folded. For FF FF 01 00: 0xFFFF, then 0x10000 folds to 1,
    // plus length 4 gives 5.
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        // An odd last byte counts as a word whose high byte is zero.
        const std::uint32_t word = data[i] | (i + 1 < data.size() ? data[i + 1] << 8 : 0);
        s += word;
        s = (s & 0xFFFF) + (s >> 16);
    }
    return s + static_cast<std::uint32_t>(data.size());
}

class ChecksumTest : public EngineTest {
  protected:
    std::string Sealed(const std::string& name, const Bytes& data) {
        const std::string container = Encrypt(name, data);
        fs::remove(Doc(name));
        EXPECT_EQ(WriteCheckSumTrailer(container), 0);
        return container;
    }
};

TEST_F(ChecksumTest, ComputeFileCheckSum) {
    struct Case {
        Bytes data;
        std::uint32_t expected;
    };
    // The empty file gives 0; a single 0x01 is word 1 plus length 1; bytes 01 02 form 0x0201 plus
    // length 2.
    const Case cases[] = {
        {{}, 0},
        {{0x01}, 1 + 1},
        {{0x01, 0x02}, 0x0201 + 2},
        {{0xFF, 0xFF, 0x01, 0x00}, 1 + 4},  // end-around carry
        {{0xFF, 0xFF, 0x02}, 2 + 3},        // odd last byte: zero high byte
    };
    for (const Case& c : cases) {
        testenv::WriteBytes(Doc("c"), c.data);
        EXPECT_EQ(ComputeFileCheckSum(Doc("c")), c.expected) << c.data.size();
    }
    // An odd size and a power of two, both far larger than the cases above, are checked against
    // the reference.
    for (std::size_t size : {300001u, 1u << 20}) {
        const Bytes data = testenv::RandomBytes(size, static_cast<std::uint32_t>(size));
        testenv::WriteBytes(Doc("c"), data);
        EXPECT_EQ(ComputeFileCheckSum(Doc("c")), ReferenceChecksum(data)) << size;
    }
    // A missing file gives 0, the same as an empty one.
    EXPECT_EQ(ComputeFileCheckSum(Doc("missing")), 0u);
}

TEST_F(ChecksumTest, RunningChecksumOverPiecesOfAnySizeMatchesTheFile) {
    // Random bytes, and the patterns where carries and the zero sum matter.
    const Bytes random = testenv::RandomBytes(70001, 9);
    const Bytes ones(70001, 0xFF);
    const Bytes zeros(70001, 0x00);
    Bytes edge(70001, 0x00);
    // The words sum to 1, so the expected value is 1 + 70001.
    edge[70000] = 0x01;  // only the odd last byte is not zero
    for (const Bytes* data : std::initializer_list<const Bytes*>{&random, &ones, &zeros, &edge}) {
        // Piece sizes that start words at odd and even offsets alike.
        for (std::size_t piece : {1u, 2u, 3u, 4096u, 8191u, 70001u}) {
            engine::RunningChecksum running;
            for (std::size_t at = 0; at < data->size(); at += piece)
                running.Add(data->data() + at, std::min(piece, data->size() - at));
            EXPECT_EQ(running.Value(), ReferenceChecksum(*data)) << piece;
            EXPECT_EQ(running.Length(), data->size());
        }
    }
}

TEST_F(ChecksumTest, SealingUsesTheWritersChecksumOnlyForTheFileItWrote) {
    const Bytes data = testenv::RandomBytes(5000, 3);
    CKorvaneCrypter crypter;
    testenv::WriteBytes(Doc("w.txt"), data);
    ASSERT_EQ(crypter.EncryptFile(Doc("w.txt"), "w.txt", Doc("w_txt.KRVN"), "pw", nullptr), 0);
    ASSERT_TRUE(crypter.writtenContainer);
    // writtenContainer is the crypter's record of the file it wrote, and it matches that file's
    // checksum and length.
    EXPECT_EQ(crypter.writtenContainer->checksum, ComputeFileCheckSum(Doc("w_txt.KRVN")));
    EXPECT_EQ(crypter.writtenContainer->length, fs::file_size(Doc("w_txt.KRVN")));

    // A record of another length (or another file) is not trusted: the
    // trailer is computed from what is there.
    const Bytes container = testenv::ReadBytes(Doc("w_txt.KRVN"));
    for (const bool sameFile : {true, false}) {
        testenv::WriteBytes(Doc("w_txt.KRVN"), container);
        {
            platform::File file =
                platform::File::Open(Doc("w_txt.KRVN"), platform::OpenMode::ReadWriteNoFollow);
            // Each round gives a record that fails to match the file on length or on identity,
            // with a wrong checksum; kVerifyOk afterwards shows the trailer was computed from the
            // file's bytes, not taken from the record.
            engine::WrittenContainer stale{file.Info()->identity, container.size(),
                                           crypter.writtenContainer->checksum ^ 0x5a5a};
            if (sameFile)
                stale.length -= 1;
            else
                stale.identity = platform::FileId(1, 2, 3);  // no file of this volume's
            // The file stays open only in this block, so it is closed before the verifier opens it
            // by name.
            ASSERT_EQ(WriteCheckSumTrailer(file, stale), 0);
        }
        CKorvaneCrypter verifier;
        EXPECT_EQ(VerifyAndRemoveCheckSum(verifier, Doc("w_txt.KRVN")), engine::kVerifyOk)
            << sameFile;
    }
}

TEST_F(ChecksumTest, SealVerifyDecryptKeepsTheContainerIntact) {
    const Bytes data = testenv::RandomBytes(20000, 1);
    const std::string container = Encrypt("s.bin", data);
    fs::remove(Doc("s.bin"));
    const Bytes unsealed = testenv::ReadBytes(container);
    ASSERT_EQ(WriteCheckSumTrailer(container), 0);
    const Bytes sealed = testenv::ReadBytes(container);
    // Sealing appends exactly four bytes: the checksum of the unsealed container, little-endian.
    ASSERT_EQ(sealed.size(), unsealed.size() + 4);
    EXPECT_EQ(Le32(sealed, unsealed.size()), ReferenceChecksum(unsealed));

    // Verification leaves the file as it is and keeps the trailer value in trailerChecksum; the
    // decryption after it reads the sealed file and leaves it unchanged too.
    ASSERT_EQ(VerifyAndRemoveCheckSum(crypter, container), 0);
    EXPECT_EQ(crypter.trailerChecksum, ReferenceChecksum(unsealed));
    EXPECT_EQ(testenv::ReadBytes(container), sealed);
    ASSERT_EQ(crypter.DecryptFile(container, Doc("s.bin"), "", false, "secret1", nullptr), 0);
    EXPECT_EQ(testenv::ReadBytes(Doc("s.bin.tmp")), data);
    EXPECT_EQ(testenv::ReadBytes(container), sealed);
    // Nothing to put back.
    EXPECT_EQ(RestoreCheckSum(container, crypter.trailerChecksum), 0);
    EXPECT_EQ(testenv::ReadBytes(container), sealed);

    // The mark is good for one decryption: without a new verification the
    // trailer is taken as data and the container reads as damaged.
    fs::remove(Doc("s.bin.tmp"));
    // 7 is the damaged-container result; it leaves no output file behind.
    EXPECT_EQ(crypter.DecryptFile(container, Doc("s.bin"), "", false, "secret1", nullptr), 7);
    EXPECT_FALSE(testenv::Exists(Doc("s.bin.tmp")));
}

TEST_F(ChecksumTest, ResealingWithTheStoredValueIsByteIdentical) {
    const std::string container = Sealed("r.bin", testenv::RandomBytes(5000, 2));
    const Bytes sealed = testenv::ReadBytes(container);
    ASSERT_EQ(VerifyAndRemoveCheckSum(crypter, container), 0);
    // Cutting off the last four bytes gives a container whose trailer has been taken away.
    fs::resize_file(container, sealed.size() - 4);  // a container whose trailer was taken off
    EXPECT_EQ(RestoreCheckSum(container, crypter.trailerChecksum), 0);
    EXPECT_EQ(testenv::ReadBytes(container), sealed);
    fs::resize_file(container, sealed.size() - 4);
    // AddCheckSum with the stored value gives the same bytes as RestoreCheckSum.
    EXPECT_EQ(AddCheckSum(container, crypter.trailerChecksum), 0);
    EXPECT_EQ(testenv::ReadBytes(container), sealed);
}

TEST_F(ChecksumTest, AnySingleByteChangeGives3AndLeavesTheContainerAsItWas) {
    const std::string container = Sealed("b.bin", testenv::RandomBytes(9000, 3));
    const Bytes sealed = testenv::ReadBytes(container);
    const std::size_t last = sealed.size() - 1;
    // In BuildContainer's layout, 6 and 7 lie on either side of the end of the 7-byte magic and 22
    // and 23 on either side of the end of the IV; last - 4 is the final data byte, last - 3 and
    // last are the first and last trailer bytes.
    for (std::size_t offset :
         {std::size_t{0}, std::size_t{6}, std::size_t{7}, std::size_t{22}, std::size_t{23},
          std::size_t{1194}, std::size_t{1195}, std::size_t{1199}, last - 4, last - 3, last}) {
        SCOPED_TRACE(offset);
        Bytes changed = sealed;
        changed[offset] ^= 0x5A;
        testenv::WriteBytes(container, changed);
        EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, container), 3);
        EXPECT_EQ(testenv::ReadBytes(container), changed);
        // A failed check leaves no container marked as verified.
        EXPECT_TRUE(crypter.verifiedContainerPath.empty());
    }
}

TEST_F(ChecksumTest, LostTrailerOddSizesAndEmptyOrMissingFiles) {
    const std::string container = Encrypt("l.bin", testenv::RandomBytes(100, 4));
    const Bytes unsealed = testenv::ReadBytes(container);
    // An unsealed container fails with 3; its last four bytes are still read as the trailer value.
    EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, container), 3);
    EXPECT_EQ(crypter.trailerChecksum, Le32(unsealed, unsealed.size() - 4));
    EXPECT_EQ(testenv::ReadBytes(container), unsealed);

    // Sizes just around a four-byte trailer, and an odd larger one, still seal and verify.
    for (std::size_t size : {1u, 3u, 4u, 5u, 1001u}) {
        SCOPED_TRACE(size);
        testenv::WriteBytes(Doc("odd"), testenv::RandomBytes(size, 6));
        ASSERT_EQ(WriteCheckSumTrailer(Doc("odd")), 0);
        EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, Doc("odd")), 0);
    }
    testenv::WriteBytes(Doc("tiny"), {1, 2});
    // Two bytes cannot hold a trailer, giving 3; an empty file gives 2 and a missing one 1.
    EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, Doc("tiny")), 3);
    testenv::WriteFile(Doc("empty"), "");
    EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, Doc("empty")), 2);
    EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, Doc("missing")), 1);
    EXPECT_EQ(WriteCheckSumTrailer(Doc("missing")), 1);
    EXPECT_EQ(AddCheckSum(Doc("missing"), 1), 1);
    // For a missing file RestoreCheckSum is only held to a non-zero result.
    EXPECT_NE(RestoreCheckSum(Doc("missing"), 1), 0);
}

TEST_F(ChecksumTest, FailedTrailerWritesLeaveTheContainerAsItWas) {
    const std::string container = Encrypt("f.bin", testenv::RandomBytes(100, 5));
    const Bytes unsealed = testenv::ReadBytes(container);
    // Each call gets its own fault point and reports its code (1 for the trailer write, 2 for add
    // and restore) with the container unchanged; the fault is cleared at once so the checking
    // reads are not hit.
    platform::InjectWriteFaultAfter(2);
    EXPECT_EQ(WriteCheckSumTrailer(container), 1);
    platform::ClearWriteFault();
    EXPECT_EQ(testenv::ReadBytes(container), unsealed);
    platform::InjectWriteFaultAfter(3);
    EXPECT_EQ(AddCheckSum(container, 77), 2);
    platform::ClearWriteFault();
    EXPECT_EQ(testenv::ReadBytes(container), unsealed);
    platform::InjectWriteFaultAfter(0);
    EXPECT_EQ(RestoreCheckSum(container, 77), 2);
    platform::ClearWriteFault();
    EXPECT_EQ(testenv::ReadBytes(container), unsealed);
}

TEST_F(ChecksumTest, DecryptionKilledAtAnyMomentLeavesADecryptableContainer) {
    const Bytes data = testenv::RandomBytes(40 * 8192, 8);
    const std::string container = Sealed("k.bin", data);
    const Bytes sealed = testenv::ReadBytes(container);
    // The killAt-th progress report ends the child with _exit(0), skipping atexit handlers and the
    // test framework's teardown there; 2 means verification failed and 3 that decryption ended
    // first, so only status 0 shows a kill during decryption.
    for (int killAt : {1, 2, 20}) {
        SCOPED_TRACE(killAt);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CKorvaneCrypter inChild;
            RecordingSink sink;
            int calls = 0;
            sink.onProgress = [&](int) {
                if (++calls == killAt)
                    _exit(0);
            };
            if (VerifyAndRemoveCheckSum(inChild, container) != 0)
                _exit(2);
            inChild.DecryptFile(container, Doc("k.bin"), "", false, "secret1", &sink);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // After each kill the container must still be exactly the sealed file.
        EXPECT_EQ(testenv::ReadBytes(container), sealed);
        // Partial outputs are removed so the next round starts with only the container.
        for (const auto& name : ListNames(Docs())) {
            if (name != "k.bin.KRVN")
                fs::remove(Doc(name));
        }
    }
    // After every kill a fresh verification and decryption still give back the original data.
    ASSERT_EQ(VerifyAndRemoveCheckSum(crypter, container), 0);
    ASSERT_EQ(crypter.DecryptFile(container, Doc("k.bin"), "", false, "secret1", nullptr), 0);
    EXPECT_EQ(testenv::ReadBytes(crypter.outputPath), data);
}

// A container's name may lead elsewhere by the time it is sealed, verified or
// given its trailer back: none of them writes to a link's target.
TEST_F(ChecksumTest, ByNameNeverWritesThroughALink) {
    const std::string victim = Doc("victim");
    testenv::WriteFile(victim, "someone else's file");
    // The target is made read-only, and both its content and its mode are checked at the end.
    ASSERT_EQ(chmod(victim.c_str(), 0400), 0);
    fs::create_symlink(victim, Doc("c.KRVN"));
    EXPECT_EQ(WriteCheckSumTrailer(Doc("c.KRVN")), 1);
    EXPECT_EQ(AddCheckSum(Doc("c.KRVN"), 1234), 1);
    EXPECT_NE(RestoreCheckSum(Doc("c.KRVN"), 1234), 0);
    EXPECT_EQ(VerifyAndRemoveCheckSum(crypter, Doc("c.KRVN")), engine::kVerifyCannotOpen);
    EXPECT_EQ(testenv::ReadFile(victim), "someone else's file");
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}

TEST_F(ChecksumTest, FailedIntegrityRecords) {
    // The records go to a file in the program folder, which must not exist before the first
    // record.
    const std::string recordFile = sandbox.ProgramDir() + "/FAILDINTIGRITYINFO.INI";
    ASSERT_FALSE(testenv::Exists(recordFile));
    // A path holding | and , is written as given; each record reads number=path|checksum,0 with a
    // trailing space and the line ending shown, and COUNT rises by one each time.
    AddFileInfoToINI("/data/a|b,c.KRVN", 4242);
    EXPECT_EQ(platform::ini::GetInt(recordFile, "FILEINFO", "COUNT", -1), 1);
    EXPECT_EQ(testenv::ReadFile(recordFile),
              "[FILEINFO]\r\nCOUNT=1\r\n1=/data/a|b,c.KRVN|4242,0 \r\r\n");

    AddFileInfoToINI("/data/second.KRVN", 7);
    EXPECT_EQ(platform::ini::GetInt(recordFile, "FILEINFO", "COUNT", -1), 2);
    EXPECT_EQ(testenv::ReadFile(recordFile),
              "[FILEINFO]\r\nCOUNT=2\r\n1=/data/a|b,c.KRVN|4242,0 \r\r\n"
              "2=/data/second.KRVN|7,0 \r\r\n");
}

// The record file is replaced in one step: a disk that fills up (or a kill)
// while it is written leaves every earlier record as it was, and no part-file.
TEST_F(ChecksumTest, AFailedRecordUpdateLeavesTheEarlierRecords) {
    const std::string recordFile = sandbox.ProgramDir() + "/FAILDINTIGRITYINFO.INI";
    AddFileInfoToINI("/data/first.KRVN", 1);
    const std::string before = testenv::ReadFile(recordFile);
    // Write budgets from none to part of a record; after each failed update the file reads exactly
    // as before.
    for (const std::uint64_t budget : {0u, 10u, 40u}) {
        platform::InjectWriteFaultAfter(budget);
        AddFileInfoToINI("/data/second.KRVN", 2);
        platform::ClearWriteFault();
        EXPECT_EQ(testenv::ReadFile(recordFile), before) << budget;
    }
    // Only the record file and Log may be in the program folder, so no temporary or partial file
    // is left.
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.ProgramDir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "FAILDINTIGRITYINFO.INI" || name == "Log") << name;
    }

    // An empty file (an earlier writer cut short) starts again with its first lines.
    testenv::WriteFile(recordFile, "");
    // COUNT starts again at 1, with the new record numbered 1.
    AddFileInfoToINI("/data/third.KRVN", 3);
    EXPECT_EQ(testenv::ReadFile(recordFile),
              "[FILEINFO]\r\nCOUNT=1\r\n1=/data/third.KRVN|3,0 \r\r\n");
}

}  // namespace
