// korvane-job test and info on real containers: good ones, each kind of
// damage, a wrong password, stored names that are refused, a size the format
// refuses, a read-only container in a read-only folder tested by another
// user, the older format, a folder of mixed items. Every test run is
// watched: no file may be made, changed or removed anywhere in the sandbox
// (its temporary folder and the program's log folder included).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "TestEnv.h"
#include "engine/Checksum.h"
#include "engine/ContainerCheck.h"
#include "engine/Crypter.h"
#include "operations/Compressor.h"
#include "operations/ContainerTest.h"
#include "operations/CryptDlg.h"
#include "platform/Registry.h"
#include "support/AppContext.h"

namespace {

namespace fs = std::filesystem;
using enginetest::Bytes;

// Every container made here uses this password. SetUp writes it to the password file, and some
// runs pipe it on standard input.
constexpr char kPassword[] = "Test pass-1";

// exitCode stays -1 when the command could not be started or did not exit normally.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text) {
    // Wraps the text in single quotes for the shell and turns each quote inside into '\''. That
    // closes the quote, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Everything about a file but its last access: what it is, its size, its
// times of change and its bytes (a digest of the first 4 MiB).
using FileState = std::tuple<unsigned, std::uint64_t, std::int64_t, std::int64_t, std::int64_t,
                             std::int64_t, std::size_t>;

// Maps every path under root, walked recursively, to its state taken with lstat, so a link is
// described as itself, not its target. A path that vanishes before lstat is skipped.
std::map<std::string, FileState> Snapshot(const std::string& root) {
    std::map<std::string, FileState> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        std::size_t digest = 0;
        if (S_ISREG(st.st_mode)) {
            // The buffer is the file's size, capped at 4 MiB.
            std::string head(static_cast<std::size_t>(std::min<off_t>(st.st_size, 4 << 20)), '\0');
            // O_NOFOLLOW keeps the read on the file itself. A failed read leaves empty text to
            // hash, and a failed open hashes the unread zero-filled buffer.
            const int fd = open(it->path().c_str(), O_RDONLY | O_NOFOLLOW);
            if (fd >= 0) {
                if (read(fd, head.data(), head.size()) < 0)
                    head.clear();
                close(fd);
            }
            digest = std::hash<std::string>{}(head);
        }
        files[it->path().string()] = {static_cast<unsigned>(st.st_mode),
                                      static_cast<std::uint64_t>(st.st_size),
                                      st.st_mtim.tv_sec,
                                      st.st_mtim.tv_nsec,
                                      st.st_ctim.tv_sec,
                                      st.st_ctim.tv_nsec,
                                      digest};
    }
    return files;
}

// Under the thread sanitizer every program started makes a file of the
// runtime's own in the temporary folder and removes it at once: the folder
// itself changes, with nothing left in it.
bool MadeAndRemovedByTheSanitizer([[maybe_unused]] const std::string& path) {
#if defined(__SANITIZE_THREAD__)
    // Only the temporary folder's own entry is excused, found by comparing normalized paths. A
    // file left inside that folder still shows as made.
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr &&
           fs::path(path).lexically_normal() == fs::path(temporary).lexically_normal();
#else
    return false;
#endif
}

// The paths that differ between two snapshots; empty when none do.
std::string Changed(const std::map<std::string, FileState>& before,
                    const std::map<std::string, FileState>& after) {
    // Each path gains one line: removed when it is missing afterwards, changed when its state
    // differs, made when it is new. Only a changed state of the temporary folder is excused;
    // removing that folder is still reported.
    std::string changed;
    for (const auto& [path, state] : before) {
        const auto there = after.find(path);
        if (there == after.end())
            changed += "removed " + path + "\n";
        else if (there->second != state && !MadeAndRemovedByTheSanitizer(path))
            changed += "changed " + path + "\n";
    }
    for (const auto& [path, state] : after) {
        if (!before.count(path))
            changed += "made " + path + "\n";
    }
    return changed;
}

// The JSON value of "key" in a one-line object, as text (a string without
// its quotes).
std::string JsonField(const std::string& line, const std::string& key) {
    // The key is matched with its quotes and colon, and its first occurrence counts. A missing key
    // gives empty text, which ItemLine uses to tell lines apart.
    const std::string tag = "\"" + key + "\":";
    const std::size_t at = line.find(tag);
    if (at == std::string::npos)
        return {};
    std::size_t begin = at + tag.size();
    // A string value runs to the next quote character. Any other value runs to the next comma or
    // closing brace.
    if (line[begin] == '"') {
        const std::size_t end = line.find('"', begin + 1);
        return line.substr(begin + 1, end - begin - 1);
    }
    const std::size_t end = line.find_first_of(",}", begin);
    return line.substr(begin, end - begin);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text followed by a newline becomes a line. Output must end in a newline for its last
    // line to count.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Each test gets its own sandbox with a work folder for sources, archives and the stderr file. It
// also has a box folder for the containers the job reads. The password file lies at the sandbox
// root, outside both.
class ContainerCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        support::ResetLogCacheForTests();
        fs::create_directories(Work());
        fs::create_directories(Box());
        passwordFile_ = box_.Path("password.txt");
        testenv::WriteFile(passwordFile_, std::string(kPassword) + "\n");
        // The password file is made readable and writable by its owner alone.
        chmod(passwordFile_.c_str(), 0600);
    }

    std::string Work() const { return box_.Path("work"); }
    std::string Box() const { return box_.Path("box"); }
    std::string InBox(const std::string& name) const { return Box() + "/" + name; }

    // A container as an encryption job makes it of a file `name` holding
    // `data`: the one-entry archive, encrypted with the stored name
    // "<name>.tmp", sealed, named as encryption names it. `editArchive`
    // may change the archive before it is encrypted.
    std::string MakeContainer(const std::string& name, const Bytes& data,
                              const std::function<void(Bytes&)>& editArchive = nullptr,
                              const std::string& password = kPassword) {
        const std::string source = Work() + "/" + name;
        const std::string archive = Work() + "/" + name + ".tmp";
        testenv::WriteBytes(source, data);
        CKorvaneCompressor compressor;
        EXPECT_TRUE(compressor.CreateArchive(archive, source));
        if (editArchive) {
            Bytes bytes = testenv::ReadBytes(archive);
            editArchive(bytes);
            testenv::WriteBytes(archive, bytes);
        }
        // The container is named by engine::ContainerNameFor from the source's name. Source and
        // archive are then removed from work, so only the container remains.
        const std::string container = InBox(engine::ContainerNameFor(name));
        CKorvaneCrypter crypter;
        // Both calls report success as 0. A nonzero result fails the test, but the path is still
        // returned.
        EXPECT_EQ(crypter.EncryptFile(archive, name + ".tmp", container, password, nullptr), 0);
        EXPECT_EQ(WriteCheckSumTrailer(container), 0);
        fs::remove(source);
        fs::remove(archive);
        return container;
    }

    // A container laid out by hand around the archive of `data`, with any
    // stored name and version, sealed.
    std::string MakeRawContainer(const std::string& containerName, const std::u16string& storedName,
                                 std::uint32_t version = engine::kInitialFormatVersion) {
        const std::string source = Work() + "/raw.bin";
        const std::string archive = Work() + "/raw.zip";
        testenv::WriteBytes(source, enginetest::ToBytes("hidden or not"));
        CKorvaneCompressor compressor;
        EXPECT_TRUE(compressor.CreateArchive(archive, source));
        const Bytes area = enginetest::PlainDataArea(testenv::ReadBytes(archive));
        const std::string container = InBox(containerName);
        testenv::WriteBytes(container,
                            enginetest::BuildContainer(storedName, u"Test pass-1", version, area));
        EXPECT_EQ(WriteCheckSumTrailer(container), 0);
        fs::remove(source);
        fs::remove(archive);
        return container;
    }

    // The container's trailer made again, as someone who knows the password
    // would forge it after a change.
    static void Reseal(const std::string& container) {
        // The trailer is the last 4 bytes. They are cut off and written anew over the changed
        // content, so only checks beyond the trailer can notice the change.
        const auto size = fs::file_size(container);
        fs::resize_file(container, size - 4);
        ASSERT_EQ(WriteCheckSumTrailer(container), 0);
    }

    static void FlipByte(const std::string& path, std::uint64_t offset) {
        Bytes bytes = testenv::ReadBytes(path);
        // XOR with a nonzero mask always changes the byte. at() throws when the offset lies past
        // the end.
        bytes.at(offset) ^= 0x5A;
        testenv::WriteBytes(path, bytes);
    }

    // korvane-job with `args`; the password, when given, on standard input.
    // A test run must leave the whole sandbox as it found it.
    // `detached`: in a session of its own, without a terminal to ask on.
    RunResult Job(const std::vector<std::string>& args, const std::string& input = "",
                  bool detached = false) {
        // setsid -w runs the program in a new session with no controlling terminal, and waits for
        // it so the exit status still comes back.
        std::string command = (detached ? "setsid -w " : "") + Quote(KORVANE_JOB_PATH);
        for (const auto& a : args)
            command += " " + Quote(a);
        const std::string errFile = Work() + "/stderr.txt";
        command += " 2>" + Quote(errFile);
        // The input is printed with a trailing newline into the program's standard input. Without
        // input, standard input is /dev/null, so the program cannot wait on it.
        command = input.empty() ? command + " </dev/null"
                                : "printf '%s\\n' " + Quote(input) + " | " + command;
        // The snapshot is taken just before the command starts, so files this fixture made earlier
        // count as already there.
        auto before = Snapshot(box_.Root());
        RunResult result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return result;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = pclose(pipe);
        // A program ended by a signal reports -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = testenv::ReadFile(errFile);
        fs::remove(errFile);
        auto after = Snapshot(box_.Root());
        // Only test and info runs are held to an unchanged sandbox, since other commands may
        // write.
        if (!args.empty() && (args[0] == "test" || args[0] == "info")) {
            // The stderr file, and so its folder, are this helper's own.
            for (auto* files : {&before, &after}) {
                files->erase(errFile);
                files->erase(Work());
            }
            EXPECT_EQ(Changed(before, after), "") << "korvane-job " << args[0];
        }
        return result;
    }

    RunResult Test(std::vector<std::string> paths, bool json = true) {
        // The password comes from the password file. JSON is the default because most checks read
        // single fields.
        std::vector<std::string> args = {"test", "--password-file", passwordFile_};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), paths.begin(), paths.end());
        return Job(args);
    }

    // The per-container JSON line of `path` in a test's output.
    static std::string ItemLine(const RunResult& r, const std::string& path) {
        for (const auto& line : Lines(r.out)) {
            // A per-container line has a path and a result but no items count, which is how it
            // differs from the job's closing line.
            if (JsonField(line, "path") == path && !JsonField(line, "result").empty() &&
                JsonField(line, "items").empty())
                return line;
        }
        return {};
    }

    testenv::Sandbox box_{false};
    std::string passwordFile_;
};

TEST_F(ContainerCheckTest, GoodContainersPassAndNothingIsWritten) {
    const std::string empty = MakeContainer("empty.txt", {});
    const std::string big = MakeContainer("big.bin", testenv::RandomBytes(300000, 7));
    const std::string stored = MakeContainer("notes.txt", enginetest::ToBytes("plain words\n"));
    // A read-only container tests like any other.
    chmod(big.c_str(), 0400);

    const RunResult r = Test({empty, big, stored});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string bigLine = ItemLine(r, big);
    EXPECT_EQ(JsonField(bigLine, "result"), "good") << r.out;
    EXPECT_EQ(JsonField(bigLine, "stored_name"), "big.bin.tmp");
    // restores is where decryption would put the file: the stored name without .tmp, in the
    // container's folder.
    EXPECT_EQ(JsonField(bigLine, "restores"), InBox("big.bin"));
    EXPECT_EQ(JsonField(bigLine, "size"), "300000");
    EXPECT_EQ(JsonField(ItemLine(r, empty), "size"), "0");
    // The last output line is the job's result object, holding the totals and the outputs list.
    const std::string result = Lines(r.out).back();
    EXPECT_EQ(JsonField(result, "result"), "succeeded");
    EXPECT_EQ(JsonField(result, "exit_code"), "0");
    EXPECT_EQ(JsonField(result, "items"), "3");
    EXPECT_TRUE(Contains(result, "\"outputs\":[{\"path\":")) << result;

    // The words: one line per container, then the job's summary.
    const RunResult text = Test({big}, false);
    // The text form shows only the restored name after the arrow. A single item takes the singular
    // "item".
    EXPECT_EQ(text.out, "good    " + big + " → big.bin (300000 bytes)\n1 of 1 item succeeded\n");
}

TEST_F(ContainerCheckTest, ContainersOfTheSingleStreamCompressorPass) {
    // Made by an earlier release through a whole job, with their own password.
    const std::string fixtures = testenv::SourceDir() + "/tests/fixtures/containers/";
    for (const char* name : {"mixed-before_bin.KRVN", "one-byte-before_txt.KRVN"})
        fs::copy_file(fixtures + name, InBox(name));
    // These fixtures open only with their own password, so it comes on standard input.
    const RunResult r = Job({"test", "--password-stdin", "--json", InBox("mixed-before_bin.KRVN"),
                             InBox("one-byte-before_txt.KRVN")},
                            "Old.Format1");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(JsonField(ItemLine(r, InBox("mixed-before_bin.KRVN")), "size"), "200000") << r.out;
    EXPECT_EQ(JsonField(ItemLine(r, InBox("one-byte-before_txt.KRVN")), "size"), "1");
}

// Each kind of damage, with the status and the words a decryption gives it
// and the engine's own reason.
TEST_F(ContainerCheckTest, EachKindOfDamageFailsWithTheJobsWordsAndItsReason) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        int status;
        const char* reason;  // run's words
        const char* detail;  // part of the engine's
    };
    // An offset inside the header's password block: past the magic and the IV, and 1040 bytes
    // further in.
    const std::uint64_t passwordBlock = engine::kMagicSize + engine::kIvSize + 1040;
    // Changes that are not resealed all stop at the trailer check with 26. Once resealed, the
    // first check further in gives its own status. That is 22 for the version, 13 for the password
    // block, 6 for the data and 12 for the block structure.
    const std::vector<Case> cases = {
        {"a trailer byte", [](const std::string& c) { FlipByte(c, fs::file_size(c) - 2); }, 26,
         "the container was changed by someone else", "checksum does not match"},
        {"a data byte, trailer not made again",
         [](const std::string& c) { FlipByte(c, engine::kDataOffset + 5000); }, 26,
         "the container was changed by someone else", "checksum does not match"},
        {"the cut file", [](const std::string& c) { fs::resize_file(c, fs::file_size(c) - 100); },
         26, "the container was changed by someone else", "checksum does not match"},
        {"the header's plain version",
         [](const std::string& c) {
             FlipByte(c, engine::kVersionFileOffset + 2);
             Reseal(c);
         },
         22, "the container was written by another format version", "version in force is 1.0"},
        {"the header's password block",
         [&](const std::string& c) {
             FlipByte(c, passwordBlock);
             Reseal(c);
         },
         13, "the password does not match the container", "password differs"},
        {"the data area's middle",
         [](const std::string& c) {
             FlipByte(c, engine::kDataOffset + 100000);
             Reseal(c);
         },
         6, "decryption failed while reading, writing or unpacking", ""},
        {"the data area's last block (its end marker)",
         [](const std::string& c) {
             // Both final blocks: the marker lies somewhere in the last 20 bytes.
             FlipByte(c, fs::file_size(c) - 4 - 8);
             // Both offsets count back past the 4-byte trailer. The first lands 8 bytes into the
             // last 16, and the second 16 bytes further back.
             FlipByte(c, fs::file_size(c) - 4 - 16 - 8);
             Reseal(c);
         },
         12, "it is not a container of this program", "no end marker"},
        {"the cut file, sealed again",
         [](const std::string& c) {
             fs::resize_file(c, fs::file_size(c) - 100);
             Reseal(c);
         },
         12, "it is not a container of this program", "not whole blocks"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh 200000-byte random container per case is large enough for kDataOffset + 100000
        // to fall inside its data area.
        const std::string container = MakeContainer("data.bin", testenv::RandomBytes(200000, 3));
        test.damage(container);
        const RunResult r = Test({container});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string line = ItemLine(r, container);
        EXPECT_EQ(JsonField(line, "result"), "failed") << r.out;
        EXPECT_EQ(JsonField(line, "status"), std::to_string(test.status)) << line;
        EXPECT_TRUE(Contains(JsonField(line, "reason"), test.reason)) << line;
        // The test command leaves out the run's hint about --verbose, as the text form in the CRC
        // test shows too.
        EXPECT_FALSE(Contains(line, "--verbose")) << line;
        EXPECT_TRUE(Contains(JsonField(line, "detail"), test.detail)) << line;
        // The closing line lists each failure with its path.
        EXPECT_TRUE(Contains(Lines(r.out).back(), "\"failures\":[{\"path\":")) << r.out;
        fs::remove(container);
    }
}

TEST_F(ContainerCheckTest, ACrcMismatchInsideAValidEncryptionFails) {
    // The archive's own records of its entry's CRC-32 (in the entry's header
    // and in the directory) changed alike before it was encrypted: trailer,
    // password and decryption are all good.
    const std::string container =
        MakeContainer("crc.bin", testenv::RandomBytes(100000, 9), [](Bytes& archive) {
            // Local file headers keep the entry's CRC 14 bytes in, and central directory records
            // keep it 16 bytes in. The first match of each is flipped, which is enough because the
            // archive holds a single entry.
            for (const auto& [signature, crcOffset] :
                 {std::pair<Bytes, int>{{'P', 'K', 3, 4}, 14}, {{'P', 'K', 1, 2}, 16}}) {
                auto at =
                    std::search(archive.begin(), archive.end(), signature.begin(), signature.end());
                ASSERT_NE(at, archive.end());
                *(at + crcOffset) ^= 0xFF;
            }
        });
    const RunResult r = Test({container});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string line = ItemLine(r, container);
    EXPECT_EQ(JsonField(line, "status"), "6") << line;
    EXPECT_EQ(JsonField(line, "detail"), "The unpacked data fails its CRC check") << line;

    const RunResult text = Test({container}, false);
    // In text form the reason is followed by an indented "why:" line that carries the engine's
    // detail.
    EXPECT_TRUE(Contains(text.out, "FAILED  " + container +
                                       ": decryption failed while reading, writing or "
                                       "unpacking (a full disk, a read error or a damaged "
                                       "container)\n        why: The unpacked data fails its CRC "
                                       "check\n"))
        << text.out;
}

TEST_F(ContainerCheckTest, AWrongPasswordFailsAsTheJobSaysIt) {
    const std::string container = MakeContainer("a.txt", enginetest::ToBytes("abc"));
    const RunResult r = Job({"test", "--password-stdin", "--json", container}, "not the password");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(JsonField(ItemLine(r, container), "reason"),
              "the password does not match the container");
    // The job's summary uses the short form of the same reason.
    EXPECT_TRUE(Contains(JsonField(Lines(r.out).back(), "summary"), "(wrong password)")) << r.out;
}

TEST_F(ContainerCheckTest, StoredNamesFollowTheRestoringRules) {
    struct Case {
        const char* container;
        std::u16string storedName;
        bool passes;
        const char* detail;
    };
    // The same stored name .profile.tmp passes in _profile.KRVN and .hidden.KRVN but fails in
    // other.KRVN, so the check weighs the container's own name. The last name holds a lone
    // surrogate, which is not valid UTF-16.
    const std::vector<Case> cases = {
        {"_profile.KRVN", u".profile.tmp", true, ""},
        {".hidden.KRVN", u".profile.tmp", true, ""},
        {"other.KRVN", u".profile.tmp", false, "hidden file"},
        {"up.KRVN", u"../evil.tmp", false, "outside the container's folder"},
        {"dot.KRVN", u"..", false, "outside the container's folder"},
        {"stem.KRVN", u".tmp", false, "no name to restore"},
        {"bad.KRVN", std::u16string(u"a\xD800.tmp"), false, "not valid text"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.container);
        const std::string container = MakeRawContainer(test.container, test.storedName);
        const RunResult r = Test({container});
        const std::string line = ItemLine(r, container);
        // Each run holds one container, so the exit code is 0 only when it passes. A failing name
        // gives status 12 with its rule in the detail.
        EXPECT_EQ(r.exitCode, test.passes ? 0 : 1) << r.out << r.err;
        if (!test.passes) {
            EXPECT_EQ(JsonField(line, "status"), "12") << line;
            EXPECT_TRUE(Contains(JsonField(line, "detail"), test.detail)) << line;
        }
        fs::remove(container);
    }
    // The name as info shows it, with the rule it fails.
    const std::string container = MakeRawContainer("other.KRVN", u".profile.tmp");
    // The password lets info decrypt far enough to show the stored name and the rule it breaks.
    const RunResult info = Job({"info", "--password-file", passwordFile_, container});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(Contains(info.out,
                         "stored name: .profile.tmp: not restored: The stored name "
                         "would restore a hidden file"))
        << info.out;
}

TEST_F(ContainerCheckTest, SizesTheFormatRefusesAndFilesThatAreNoContainers) {
    // Larger than any container: refused before a byte is read (sparse).
    const std::string huge = InBox("huge.KRVN");
    testenv::WriteFile(huge, "KRVANEE");
    fs::resize_file(huge, operations::kItemSizeLimit + 1);
    const std::string empty = InBox("empty.KRVN");
    testenv::WriteFile(empty, "");
    const std::string older = InBox("older.KRVN");
    testenv::WriteFile(older, "KORVANE and the rest of an older container");
    const std::string text = InBox("text.KRVN");
    testenv::WriteFile(text, "just text");

    const RunResult r = Test({huge, empty, older, text, InBox("missing.KRVN")});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Each file gets its own status: 20 over the size limit, 30 for empty, 32 for the older
    // format, 12 for plain text and 21 for a missing path.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {huge, "20"}, {empty, "30"}, {older, "32"}, {text, "12"}, {InBox("missing.KRVN"), "21"}};
    for (const auto& [path, status] : expected)
        EXPECT_EQ(JsonField(ItemLine(r, path), "status"), status) << path << "\n" << r.out;
    EXPECT_EQ(JsonField(ItemLine(r, huge), "reason"), "it is too large: over the size limit");
    EXPECT_EQ(JsonField(ItemLine(r, older), "reason"), "it is a container of the older format");

    // info needs no password for these files. Both fail, so the exit code is 1, and nothing beyond
    // the format is printed for them.
    const RunResult info = Job({"info", older, text});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.out, older +
                            "\n  format: a container of the older format (nothing else of it "
                            "is read)\n" +
                            text + "\n  format: not a container of this program\n");
}

TEST_F(ContainerCheckTest, AFolderIsTestedAsADecryptionJobTakesIt) {
    const std::string good = MakeContainer("good.txt", enginetest::ToBytes("good"));
    const std::string damaged = MakeContainer("damaged.txt", enginetest::ToBytes("damaged"));
    // This change is not resealed, so the damaged container fails at the trailer with 26.
    FlipByte(damaged, engine::kDataOffset + 3);
    testenv::WriteFile(InBox("readme.txt"), "not a container");
    // Sub-folders and links are left alone, as a job leaves them.
    fs::create_directories(InBox("sub"));
    fs::copy_file(good, InBox("sub/inner.KRVN"));
    fs::create_symlink(good, InBox("link.KRVN"));

    // Only the three regular files directly in box become items. The sub-folder's copy and the
    // link are skipped, and the password file lies outside box.
    const RunResult r = Test({Box()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string result = Lines(r.out).back();
    EXPECT_EQ(JsonField(result, "items"), "3") << r.out;
    EXPECT_EQ(JsonField(result, "succeeded"), "1");
    EXPECT_EQ(JsonField(ItemLine(r, good), "result"), "good");
    EXPECT_EQ(JsonField(ItemLine(r, damaged), "status"), "26");
    EXPECT_EQ(JsonField(ItemLine(r, InBox("readme.txt")), "status"), "12");
    EXPECT_TRUE(ItemLine(r, InBox("link.KRVN")).empty());
}

TEST_F(ContainerCheckTest, AReadOnlyContainerInAReadOnlyFolderIsTestedByAnotherUser) {
    const std::string container = MakeContainer("shared.txt", testenv::RandomBytes(50000, 4));
    chmod(container.c_str(), 0444);
    // The folder is made read-only too, so nothing can be written beside the container.
    chmod(Box().c_str(), 0555);
    // Let the other user reach the sandbox and the program.
    for (fs::path p = Box(); p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == fs::path(box_.Root()))
            break;
    }
    const auto before = Snapshot(box_.Root());
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed before the user, because after giving up the user id the process
        // could no longer change its group. Exit 100 marks a failed switch, and the test is then
        // skipped rather than failed.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        close(input[1]);
        close(output[0]);
        execl(KORVANE_JOB_PATH, KORVANE_JOB_PATH, "test", "--password-stdin", container.c_str(),
              static_cast<char*>(nullptr));
        // Exit 101 marks a failed exec.
        _exit(101);
    }
    // The parent closes its copies of the child's ends. The child then sees the end of input after
    // the password, and the read loop ends once the child exits.
    close(input[0]);
    close(output[1]);
    const std::string password = std::string(kPassword) + "\n";
    ASSERT_EQ(write(input[1], password.data(), password.size()),
              static_cast<ssize_t>(password.size()));
    close(input[1]);
    std::string out;
    char buffer[1024];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_TRUE(Contains(out, "good    " + container + " → shared.txt (50000 bytes)")) << out;
    EXPECT_EQ(Changed(before, Snapshot(box_.Root())), "");
}

TEST_F(ContainerCheckTest, InfoTellsWhatIsKnownWithoutThePasswordAndMoreWithIt) {
    const std::string container = MakeContainer("report.txt", testenv::RandomBytes(5000, 5));
    const auto size = fs::file_size(container);
    // The data area is the file minus the 4-byte trailer and the header up to kDataOffset.
    const std::string dataArea = std::to_string(size - 4 - engine::kDataOffset);

    RunResult r = Job({"info", container});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, container +
                         "\n  format: a container of this program\n"
                         "  format version: 1.0 (the version in force)\n"
                         "  data area: " +
                         dataArea + " bytes\n  trailer: matches\n");

    // With the password, the JSON also reports the password check, the stored and restored names
    // and the restored size.
    r = Job({"info", "--password-file", passwordFile_, "--json", container});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"path\":\"" + container +
                  "\",\"format\":\"current\",\"size\":" + std::to_string(size) +
                  ",\"version\":\"1.0\",\"version_in_force\":true,\"data_area\":" + dataArea +
                  ",\"trailer\":\"matches\",\"password\":\"matches\",\"stored_name\":"
                  "\"report.txt.tmp\",\"restored_name\":\"report.txt\",\"restored_size\":"
                  "5000}\n");

    // A wrong password and a changed trailer: still the format, the version
    // and the size.
    FlipByte(container, size - 1);
    r = Job({"info", "--password-stdin", container}, "wrong");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out,
                         "  trailer: does not match: the container was changed or damaged\n"
                         "  password: does not match"))
        << r.out;
}

TEST_F(ContainerCheckTest, TheVersionIsReadWithoutThePasswordAndTakenOncePerRun) {
    // Written as version 2.1; the version in force is the registry's.
    const std::string container = MakeRawContainer("v21.KRVN", u"v21.txt.tmp", 0x00020001);
    RunResult r = Job({"info", container});
    EXPECT_TRUE(Contains(r.out,
                         "format version: 2.1 (the version in force is 1.0: decryption "
                         "refuses it)"))
        << r.out;
    r = Test({container});
    EXPECT_EQ(JsonField(ItemLine(r, container), "reason"),
              "the container was written by another format version (2.1)");

    // Runs after this take the new version in force, so the same container now passes.
    enginetest::SetDataEncVersion("2.1");
    r = Test({container});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    r = Job({"info", "--password-file", passwordFile_, container});
    EXPECT_TRUE(Contains(r.out, "format version: 2.1 (the version in force)")) << r.out;
    // The raw container's content "hidden or not" is 13 bytes long.
    EXPECT_TRUE(Contains(r.out, "restored size: 13 bytes")) << r.out;
}

TEST_F(ContainerCheckTest, RefusedBeforeAnyContainerIsRead) {
    const std::string container = MakeContainer("a.txt", enginetest::ToBytes("abc"));
    // No password source and no terminal.
    RunResult r = Job({"test", container}, "", true);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "no terminal to ask for the password")) << r.err;
    // 33 characters is one over the limit.
    r = Job({"test", "--password-stdin", container}, std::string(33, 'x'));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "longer than 32 characters")) << r.err;
    // A password but no path to test is refused.
    r = Job({"test", "--password-file", passwordFile_});
    EXPECT_EQ(r.exitCode, 2);
    // A password given on the command line is refused.
    r = Job({"test", "--password", "x", container});
    EXPECT_EQ(r.exitCode, 2);
    // --verbose is not taken by info.
    r = Job({"info", "--verbose", container});
    EXPECT_EQ(r.exitCode, 2);
}

TEST_F(ContainerCheckTest, ThePasswordIsAskedOnTheTerminalWithoutEcho) {
    const std::string container = MakeContainer("a.txt", enginetest::ToBytes("abc"));
    int master = -1;
    // forkpty gives the child a new terminal, so the job has a terminal to prompt on.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(KORVANE_JOB_PATH, KORVANE_JOB_PATH, "test", container.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    char buffer[1024];
    bool answered = false;
    // Reads until the child closes the terminal, trying again after EINTR. Once the prompt
    // appears, the password is typed ending in a carriage return, as the Enter key sends it.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        if (!answered && Contains(out, "Password: ")) {
            const std::string answer = std::string(kPassword) + "\r";
            ASSERT_EQ(write(master, answer.data(), answer.size()),
                      static_cast<ssize_t>(answer.size()));
            answered = true;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(Contains(out, "good    " + container)) << out;
    // With echo off, the typed password never comes back in the output.
    EXPECT_FALSE(Contains(out, kPassword)) << out;
}

// Peak memory of a child testing `container` in this process's code.
long PeakKiBTesting(const std::string& container) {
    // The container test runs in a forked child, and wait4 returns the child's peak resident size
    // in ru_maxrss. That size includes what the parent already held, so only differences between
    // runs mean anything. A failing test gives -1.
    const pid_t child = fork();
    if (child == 0) {
        const operations::ContainerTest test = operations::TestContainer(
            {container, std::nullopt}, kPassword, engine::kInitialFormatVersion);
        _exit(test.Passed() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST_F(ContainerCheckTest, MemoryStaysTheSameWhateverTheContainersSize) {
    const std::string small = MakeContainer("small.bin", testenv::RandomBytes(4096, 1));
    // Incompressible, so the data area is as large as the file, and a file
    // of zeros whose restored size is many times its container.
    const std::string large = MakeContainer("large.bin", testenv::RandomBytes(16 << 20, 2));
    const std::string zeros = MakeContainer("zeros.bin", Bytes(48 << 20, 0));
    const long smallKiB = PeakKiBTesting(small);
    const long largeKiB = PeakKiBTesting(large);
    const long zerosKiB = PeakKiBTesting(zeros);
    ASSERT_GT(smallKiB, 0);
    ASSERT_GT(largeKiB, 0);
    ASSERT_GT(zerosKiB, 0);
    // The three runs differ by less than 4096 KiB, though the large container holds 16 MiB and the
    // zeros restore to 48 MiB. So neither the container nor its content is held whole in memory.
    EXPECT_LT(largeKiB - smallKiB, 4096) << smallKiB << " KiB, then " << largeKiB << " KiB";
    EXPECT_LT(zerosKiB - smallKiB, 4096) << smallKiB << " KiB, then " << zerosKiB << " KiB";
}

}  // namespace
