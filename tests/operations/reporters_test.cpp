// The two reporters side by side: what each thing that happens to an item
// comes to as a silent job's statuses (in order) and as a window job's rows.
#include <string>
#include <vector>

#include "JobTestSupport.h"
#include "operations/JobReporter.h"

namespace {

using operations::CrypterFailure;
using operations::ItemEvent;
using operations::ItemStart;
using operations::Refusal;
using operations::StatusCode;

// The silent side's statuses as "code|text|value".
class RecordingPort : public operations::StatusPort {
  public:
    // Records each coded status as code, text and value joined by '|', with the code as its
    // integer, so a whole sequence compares as one vector of strings. For example, code 16 with
    // the path and value 1 becomes "16|/d/a.txt|1". It returns true, so the reporter under test
    // always sees the status as delivered.
    bool SendMessage2UI(const std::string& text, StatusCode code, int value) override {
        sent.push_back(std::to_string(static_cast<int>(code)) + "|" + text + "|" +
                       std::to_string(value));
        return true;
    }
    // Crypter results get a "crypter " prefix and no value, so they stand apart from coded
    // statuses in the same list.
    void SendStatustoUI(int crypterResult, const std::string& path) override {
        sent.push_back("crypter " + std::to_string(crypterResult) + "|" + path);
    }
    std::vector<std::string> sent;
};

class ReportersTest : public ::testing::Test {
  protected:
    // Language files are written before any case runs, so the expected rows and statuses can name
    // text keys such as IDS_FILE_ENCRYPTED directly.
    ReportersTest() {
        // Every text reads as its own key.
        jobtest::WriteLanguageFiles(sandbox.ProgramDir());
        support::App().silentMode = false;
    }

    testenv::Sandbox sandbox{false};
    operations::RecordingJobView view;
    operations::JobRequest request;
    RecordingPort port;
    operations::IJobView* window = &view;
    // Members are built in declaration order, so port, request, view and window all exist before
    // the reporters that hold them. Both reporters share the one request, so a test that changes
    // request.operation changes it for both at once.
    operations::SilentReporter silent{port, request};
    operations::WindowReporter shown{window, request};
};

// Each case tells both reporters the same event for one path and compares what each produced. An
// empty statuses list means the silent side sends nothing; an empty rows list means the window
// side adds no entry.
TEST_F(ReportersTest, EachEventAsStatusesAndAsRows) {
    using V = std::vector<std::string>;
    struct Case {
        ItemEvent event;
        int operation;
        V statuses;
        V rows;
    };
    const std::string p = "/d/a.txt";
    const int enc = operations::kOperationEncrypt;
    const int dec = operations::kOperationDecrypt;
    // Codes and values are compared as the integers the port recorded. EncryptAccepted sends two
    // statuses: 16 with the path and value 1, then 14 with the 0 % text and value 0.
    // DecryptStarted sends 15 with empty text and value 0. The two Encrypted cases differ only in
    // request.operation, which picks 7 or 8 and the matching row text.
    const Case cases[] = {
        {ItemEvent::EncryptOpened,
         enc,
         {},
         {"InsertRowAtTop(/d/a.txt)", "SetRowText(1, IDS_CRYPT_COMPRESSING 0% )"}},
        {ItemEvent::EncryptAccepted, enc, {"16|/d/a.txt|1", "14|IDS_CRYPT_COMPRESSING 0% |0"}, {}},
        {ItemEvent::EncryptSizeDenied, enc, {}, {"SetRowText(1, KORVANE_DB_FILE)"}},
        {ItemEvent::Finalizing, enc, {"23|/d/a.txt|1"}, {"SetRowText(1, IDS_CRYPTOPT_FINALIZING)"}},
        {ItemEvent::Sealed, enc, {"24|/d/a.txt|1"}, {"SetRowText(1, IDS_FILE_ENCRYPTED)"}},
        {ItemEvent::SealFailed, enc, {"6|/d/a.txt|1"}, {"SetRowText(1, IDS_FAILED_STRING)"}},
        {ItemEvent::AnswerRefused,
         enc,
         {"17|/d/a.txt|1"},
         {"SetRowText(1, IDS_OPERATION_CANCELLED)"}},
        {ItemEvent::Encrypted, enc, {"7|/d/a.txt|1"}, {"SetRowText(1, IDS_STATIC_ENCRYPT)"}},
        // The crypter's success reads as the job's operation.
        {ItemEvent::Encrypted, dec, {"8|/d/a.txt|1"}, {"SetRowText(1, IDS_STATIC_DECRYPT)"}},
        {ItemEvent::ContainerOpened, dec, {}, {"InsertRowAtTop(/d/a.txt)"}},
        {ItemEvent::DecryptSizeDenied, dec, {}, {"SetRowText(1, IDS_ACCESS_LIST_DENIED)"}},
        {ItemEvent::DecryptBegins,
         dec,
         {"16|/d/a.txt|1", "25|/d/a.txt|1"},
         {"SetRowText(1, IDS_STRING_INITIALIZIING)"}},
        {ItemEvent::DecryptStarted, dec, {"15||0"}, {}},
        {ItemEvent::Decrypted, dec, {}, {"SetRowText(1, IDS_FILE_DECRYPTED)"}},
        {ItemEvent::Decrypted, enc, {}, {"SetRowText(1, IDS_FILE_ENCRYPTED)"}},
        {ItemEvent::DecryptedAsIs, dec, {"8|/d/a.txt|1"}, {"SetRowText(1, IDS_FILE_DECRYPTED)"}},
        {ItemEvent::Unpacking, dec, {}, {"SetRowText(0,  /d/a.txt)"}},
        {ItemEvent::Restored, dec, {"8|/d/a.txt|1"}, {"SetRowText(1, IDS_FILE_DECRYPTED)"}},
        {ItemEvent::RestoreStopped, dec, {"17|/d/a.txt|1"}, {"SetRowText(1, IDS_STRING_ABORTED)"}},
        {ItemEvent::RestoreDeclined,
         dec,
         {"17|/d/a.txt|1"},
         {"SetRowText(1, IDS_OPERATION_CANCELLED)"}},
        {ItemEvent::UnpackFailed, dec, {"6|/d/a.txt|1"}, {"SetRowText(1, IDS_FAILED_STRING)"}},
        {ItemEvent::RestartNeeded,
         dec,
         {"27|/d/a.txt|1"},
         {"SetRowText(1, IDS_SYSTEM_REBOOT_REQUIRED)"}},
    };
    // The view keeps every entry across cases, so only entries past `before` count as this case's
    // rows. The port, in contrast, is cleared before each case.
    for (const Case& c : cases) {
        request.operation = c.operation;
        port.sent.clear();
        const std::size_t before = view.Entries().size();
        silent.Tell(c.event, p);
        shown.Tell(c.event, p);
        const V entries = view.Entries();
        // The event's integer is streamed into the failure message, so a mismatch names the case
        // that failed.
        EXPECT_EQ(port.sent, c.statuses) << static_cast<int>(c.event);
        EXPECT_EQ(V(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()), c.rows)
            << static_cast<int>(c.event);
    }
}

TEST_F(ReportersTest, RefusalsAndCrypterFailures) {
    using V = std::vector<std::string>;
    const std::string p = "/d/a.txt";
    // rowsOf clears the port, runs the given calls and returns only the view entries they added.
    // The port keeps its statuses, so the EXPECTs after each call can read them.
    auto rowsOf = [&](auto&& tell) {
        const std::size_t before = view.Entries().size();
        port.sent.clear();
        tell();
        const V entries = view.Entries();
        return V(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end());
    };

    // A size refusal reports the start and the operation at 0 % first.
    V rows = rowsOf([&] {
        // With ItemStart::Report, the silent side first sends the start (16) and the 0 % status
        // (14), then the refusal (20). The window side adds only the refusal's row.
        silent.Refuse(p, Refusal::SizeOverLimit, ItemStart::Report);
        shown.Refuse(p, Refusal::SizeOverLimit, ItemStart::Report);
    });
    EXPECT_EQ(port.sent, (V{"16|/d/a.txt|1", "14|IDS_CRYPT_COMPRESSING 0% |0", "20|/d/a.txt|1"}));
    EXPECT_EQ(rows, V{"SetRowText(1, IDS_FILE_SIZE_LIMIT_EXCEDED)"});
    rows = rowsOf([&] {
        // With AlreadyReported, no start statuses precede the refusal code 26.
        silent.Refuse(p, Refusal::ModifiedExternally, ItemStart::AlreadyReported);
        shown.Refuse(p, Refusal::ModifiedExternally, ItemStart::AlreadyReported);
    });
    EXPECT_EQ(port.sent, V{"26|/d/a.txt|1"});
    EXPECT_EQ(rows, V{"SetRowText(1, IDS_FILE_MODIFIED_BY_EXTERNAL)"});

    // A declined answer is a cancellation; any other failure goes by its code.
    rows = rowsOf([&] {
        // The fourth field set to true turns the failure into a cancellation: status 17 and the
        // cancelled row, whatever the code is.
        const CrypterFailure declined{false, engine::kDecryptNoOutput, false, true};
        silent.CrypterFailed(declined, p);
        shown.CrypterFailed(declined, p);
    });
    EXPECT_EQ(port.sent, V{"17|/d/a.txt|1"});
    EXPECT_EQ(rows, V{"SetRowText(1, IDS_OPERATION_CANCELLED)"});
    rows = rowsOf([&] {
        // With every flag false, the silent side passes the engine code through SendStatustoUI
        // unchanged, while the window maps it to a text.
        const CrypterFailure wrong{false, engine::kDecryptWrongPassword, false, false};
        silent.CrypterFailed(wrong, p);
        shown.CrypterFailed(wrong, p);
    });
    EXPECT_EQ(port.sent,
              V{"crypter " + std::to_string(engine::kDecryptWrongPassword) + "|/d/a.txt"});
    EXPECT_EQ(rows, V{"SetRowText(1, IDS_PASSWORD_MISMATCH)"});
    rows = rowsOf([&] {
        // Only the window reporter is called here, so port.sent is not checked. The third field
        // set to true shows the same wrong-password code as aborted. The first field set to true
        // with code 5 shows the generic failure.
        const CrypterFailure stopped{false, engine::kDecryptWrongPassword, true, false};
        shown.CrypterFailed(stopped, p);
        const CrypterFailure encrypting{true, 5, false, false};
        shown.CrypterFailed(encrypting, p);
    });
    EXPECT_EQ(rows, (V{"SetRowText(1, IDS_STRING_ABORTED)", "SetRowText(1, IDS_FAILED_STRING)"}));

    // A reason shows as the row's tooltip in a window only.
    rows = rowsOf([&] {
        const auto why = platform::LibraryFailure("reading", p, "Broken");
        silent.ShowFailureReason(why);
        shown.ShowFailureReason(why);
    });
    EXPECT_TRUE(port.sent.empty());
    ASSERT_EQ(rows.size(), 1u);
    // rfind with position 0 is a prefix test: it checks that the row starts with SetRowToolTip(
    // without matching its reason text.
    EXPECT_EQ(rows[0].rfind("SetRowToolTip(", 0), 0u);
}

}  // namespace
