#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::PresetStatus;
using app::SilentError;

struct SilentCase {
    const char* line;
    SilentError error;
    std::uint32_t operationType;
    const char* password;
    std::uint32_t originalFileAction;
    std::vector<std::string> paths;
};

TEST(SilentCommandLine, ParsesAndChecksTokensInOrder) {
    const std::vector<SilentCase> cases = {
        {"-NOGUI -ENC -secret -DELETEORIGINAL -/tmp/a.txt",
         SilentError::None,
         1,
         "secret",
         4,
         {"/tmp/a.txt"}},
        // Keywords in any letter case.
        {"-nogui -enc -secret -keeporiginal -/tmp/a.txt",
         SilentError::None,
         1,
         "secret",
         3,
         {"/tmp/a.txt"}},
        {"-NoGui -Dec -pw -KeepOriginal -/tmp/a.KRVN",
         SilentError::None,
         0,
         "pw",
         3,
         {"/tmp/a.KRVN"}},
        // The path list may hold "-": it is the rest of the line.
        {"-NOGUI -DEC -pw -KEEPORIGINAL -/home/u/My-Files/a.txt",
         SilentError::None,
         0,
         "pw",
         3,
         {"/home/u/My-Files/a.txt"}},
        // Runs of "-" are one separator; tokens are trimmed, inner blanks kept.
        {"-NOGUI --ENC ---  p w  -KEEPORIGINAL -  /tmp/b c.txt  ",
         SilentError::None,
         1,
         "p w",
         3,
         {"/tmp/b c.txt"}},
        // Paths joined by "|"; runs of "|" are one separator, empty entries dropped.
        {"-NOGUI -ENC -pw -KEEPORIGINAL -/a.txt|/b-c.txt||/d.txt|",
         SilentError::None,
         1,
         "pw",
         3,
         {"/a.txt", "/b-c.txt", "/d.txt"}},
        {"-NOGUI -ENC -pw -KEEPORIGINAL -||/a.txt", SilentError::None, 1, "pw", 3, {"/a.txt"}},
        // Only the list as a whole is trimmed: a name may begin or end with a blank.
        {"-NOGUI -ENC -pw -KEEPORIGINAL -/a.txt| /b.txt |/c",
         SilentError::None,
         1,
         "pw",
         3,
         {"/a.txt", " /b.txt ", "/c"}},
        // A "-" in the password shifts the tokens onto the original-file action.
        {"-NOGUI -ENC -pass-word -KEEPORIGINAL -/tmp/a.txt",
         SilentError::OriginalAction,
         1,
         "pass",
         0,
         {}},
        {"-NOGUI -ENC", SilentError::Password, 1, "", 0, {}},
        {"-NOGUI -ENC -", SilentError::Password, 1, "", 0, {}},
        {"-NOGUI -ENC -  -KEEPORIGINAL -/a", SilentError::Password, 1, "", 0, {}},
        {"-NOGUI -XYZ -pw -KEEPORIGINAL -/a", SilentError::Operation, 0, "", 0, {}},
        {"-NOGUI", SilentError::Operation, 0, "", 0, {}},
        // The operation is checked before the (missing) password.
        {"-NOGUI -ENCRYPT", SilentError::Operation, 0, "", 0, {}},
        {"-NOGUI -DEC -pw -KEEP", SilentError::OriginalAction, 0, "pw", 0, {}},
        {"-NOGUI -DEC -pw -KEEPORIGINAL", SilentError::Paths, 0, "pw", 3, {}},
        {"-NOGUI -DEC -pw -KEEPORIGINAL -", SilentError::Paths, 0, "pw", 3, {}},
        {"-NOGUI -DEC -pw -KEEPORIGINAL - ||| ", SilentError::Paths, 0, "pw", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(app::IsSilent(c.line));
        const auto result = app::ParseSilentCommand(c.line);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.command.operationType, c.operationType);
        EXPECT_EQ(result.command.password, c.password);
        EXPECT_EQ(result.command.originalFileAction, c.originalFileAction);
        EXPECT_EQ(result.command.paths, c.paths);
    }
}

TEST(SilentCommandLine, KeepsSevenPathsAndRefusesMore) {
    std::string line = "-NOGUI -ENC -pw -DELETEORIGINAL -";
    std::vector<std::string> expected;
    for (int i = 1; i <= 7; ++i) {
        expected.push_back("/d/f" + std::to_string(i));
        line += (i > 1 ? "|" : "") + expected.back();
    }
    auto result = app::ParseSilentCommand(line);
    EXPECT_EQ(result.error, SilentError::None);
    EXPECT_EQ(result.command.paths, expected);

    result = app::ParseSilentCommand(line + "|/d/f8");
    EXPECT_EQ(result.error, SilentError::TooManyPaths);
    EXPECT_NE(std::string(app::SilentErrorLogLine(result.error)), "");
}

TEST(SilentCommandLine, LogLinesOfEachFailure) {
    EXPECT_STREQ(
        app::SilentErrorLogLine(SilentError::Operation),
        "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck::ENC-DEC missing");
    EXPECT_STREQ(app::SilentErrorLogLine(SilentError::Password),
                 "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck:: Pass missing");
    EXPECT_STREQ(app::SilentErrorLogLine(SilentError::OriginalAction),
                 "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck::FileDelete "
                 "param missing");
    EXPECT_STREQ(app::SilentErrorLogLine(SilentError::Paths),
                 "### error in CKorvaneCryptDlg::InitInstance::Filepath insufficient");
    EXPECT_STREQ(app::SilentErrorLogLine(SilentError::None), "");
}

TEST(SilentCommandLine, ModeIsTokenOne) {
    EXPECT_TRUE(app::IsSilent(" - nogui -ENC"));
    EXPECT_FALSE(app::IsSilent(""));
    EXPECT_FALSE(app::IsSilent("NOGUI"));  // before the first "-": token 0
    EXPECT_FALSE(app::IsSilent("-ENC /tmp/a.txt"));
    EXPECT_FALSE(app::IsSilent("-NOGUIX -ENC"));
}

TEST(CommandLine, ProgramPathIsNotPartOfTheLine) {
    const char* args[] = {
        "/opt/my-apps/KorvaneCrypt",         "-NOGUI", "-ENC", "-secret", "-KEEPORIGINAL",
        "-/home/u/My-Files/a.txt|/tmp/b.txt"};
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    const std::string line = app::JoinArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line, "-NOGUI -ENC -secret -KEEPORIGINAL -/home/u/My-Files/a.txt|/tmp/b.txt");
    ASSERT_TRUE(app::IsSilent(line));
    const auto result = app::ParseSilentCommand(line);
    EXPECT_EQ(result.error, SilentError::None);
    EXPECT_EQ(result.command.password, "secret");
    EXPECT_EQ(result.command.paths,
              (std::vector<std::string>{"/home/u/My-Files/a.txt", "/tmp/b.txt"}));

    // Without arguments the line is empty: the home page opens, even though
    // the program's path holds a "-".
    const std::string empty = app::JoinArguments(1, argv.data());
    EXPECT_EQ(empty, "");
    EXPECT_EQ(app::ParseInteractivePreset(empty).status, PresetStatus::None);
    EXPECT_EQ(app::JoinArguments(0, nullptr), "");
}

// The password is masked in the arguments' own memory; a password the
// joining blank splits over two arguments is masked in both, and nothing
// else on the line changes.
TEST(CommandLine, PasswordIsMaskedInTheArgumentsThemselves) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> masked;
    } cases[] = {
        {{"prog", "-NOGUI", "-ENC", "-secret", "-KEEPORIGINAL", "-/a-b/c.txt"},
         {"prog", "-NOGUI", "-ENC", "-******", "-KEEPORIGINAL", "-/a-b/c.txt"}},
        {{"prog", "-nogui", "-dec", "- two words ", "-DELETEORIGINAL", "-/x"},
         {"prog", "-nogui", "-dec", "- ********* ", "-DELETEORIGINAL", "-/x"}},
        {{"prog", "-NOGUI", "-ENC", "-my", "pass", "-KEEPORIGINAL", "-/x"},
         {"prog", "-NOGUI", "-ENC", "-**", "****", "-KEEPORIGINAL", "-/x"}},
        {{"prog", "-NOGUI", "-ENC"}, {"prog", "-NOGUI", "-ENC"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back(a.data());
        const int argc = static_cast<int>(argv.size());
        app::MaskSilentPassword(argc, argv.data());
        std::vector<std::string> after(argv.begin(), argv.end());
        EXPECT_EQ(after, c.masked) << c.args[3];
    }
}

TEST(SilentCommandLine, RelativePathsAreTakenAgainstTheWorkingFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "/home/u/notes.txt"}, {"docs/a.txt", "/home/u/docs/a.txt"},
        {"./a.txt", "/home/u/./a.txt"},     {"../b.txt", "/home/u/../b.txt"},
        {"/abs/c.txt", "/abs/c.txt"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(app::AbsoluteJobPath(in, "/home/u"), out) << in;
    EXPECT_EQ(app::AbsoluteJobPath("x", "/"), "/x");
}

// The keyword is the first token after its hyphen and nothing else: a path
// is never searched for one. The first rows are the command lines the
// desktop entries, the file-manager actions and a second copy send.
TEST(InteractivePreset, KeywordIsTheFirstTokenNeverPartOfThePath) {
    struct Case {
        const char* line;
        PresetStatus status;
        std::uint32_t operation;
        const char* path;
    };
    const Case cases[] = {
        {"-ENC /tmp/a.txt", PresetStatus::Preset, 1, "/tmp/a.txt"},
        {"-DEC /tmp/a.KRVN", PresetStatus::Preset, 2, "/tmp/a.KRVN"},
        {"-ENC /home/u/my docs/a b.txt", PresetStatus::Preset, 1, "/home/u/my docs/a b.txt"},
        {"-ENC /home/u/Pictures", PresetStatus::Preset, 1, "/home/u/Pictures"},
        {"-ENC docs/x", PresetStatus::Preset, 1, "docs/x"},
        // Keywords inside the path count for nothing.
        {"-DEC /home/u/ENCRYPTED/a_txt.KRVN", PresetStatus::Preset, 2,
         "/home/u/ENCRYPTED/a_txt.KRVN"},
        {"-ENC /home/u/DECEMBER/a.txt", PresetStatus::Preset, 1, "/home/u/DECEMBER/a.txt"},
        {"-DEC /x/-ENC/a.KRVN", PresetStatus::Preset, 2, "/x/-ENC/a.KRVN"},
        {"-XYZ /tmp/ENC.txt", PresetStatus::Invalid, 0, ""},
        {"-ENCRYPT /tmp/a.txt", PresetStatus::Invalid, 0, ""},
        {"-DECX /tmp/a.KRVN", PresetStatus::Invalid, 0, ""},
        {"- ENC /tmp/a.txt", PresetStatus::Invalid, 0, ""},
        {"--ENC /tmp/a.txt", PresetStatus::Invalid, 0, ""},
        // Upper case only.
        {"-dec /tmp/a.KRVN", PresetStatus::Invalid, 0, ""},
        {"-Enc /tmp/a.txt", PresetStatus::Invalid, 0, ""},
        // A path given alone: its "-" starts no keyword.
        {"/tmp/my-ENC-file.txt", PresetStatus::Invalid, 0, ""},
        {"/home/u/ENCRYPTED/a.txt", PresetStatus::None, 0, ""},
        {"", PresetStatus::None, 0, ""},
        {"-", PresetStatus::Invalid, 0, ""},
        // The path is everything after the first blank, untrimmed.
        {"-ENC /tmp/my file.txt ", PresetStatus::Preset, 1, "/tmp/my file.txt "},
        {"-ENC", PresetStatus::Preset, 1, "-ENC"},
        {"x -DEC /a", PresetStatus::Preset, 2, "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto preset = app::ParseInteractivePreset(c.line);
        EXPECT_EQ(preset.status, c.status);
        EXPECT_EQ(preset.presetOperation, c.operation);
        EXPECT_EQ(preset.presetPath, c.path);
    }
}

}  // namespace
