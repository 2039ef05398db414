// Without a handler a Windows process shows the system's message box: the
// texts in UTF-16, the buttons of the kind, the answer clicked.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "WindowsTestSupport.h"
#include "platform/MessageBox.h"

namespace {

// Whether this session can show windows at all.
bool CanShowWindows() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe)
        return false;
    DestroyWindow(probe);
    return true;
}

struct Seen {
    std::wstring caption;
    std::wstring text;
};

// Waits for the box with the caption, notes its texts and clicks `button`.
std::thread Clicker(const std::wstring& caption, int button, Seen& seen) {
    return std::thread([caption, button, &seen] {
        for (int i = 0; i < 500; ++i) {
            if (HWND box = FindWindowW(L"#32770", caption.c_str())) {
                wchar_t text[256] = {};
                GetWindowTextW(box, text, 256);
                seen.caption = text;
                GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's text control
                seen.text = text;
                PostMessageW(box, WM_COMMAND, button, 0);
                return;
            }
            Sleep(20);
        }
    });
}

TEST(WindowsMessageBox, ShowsTheTextsAndGivesTheAnswerClicked) {
    if (!CanShowWindows())
        GTEST_SKIP() << "no display here (Wine without one cannot make windows); "
                        "the box is shown on Windows only";
    platform::SetMessageBoxHandler(nullptr);
    const std::string caption = "Korvane \xE2\x80\x93 Test";        // "Korvane – Test"
    const std::string text = "Datei gel\xC3\xB6scht \xE4\xB8\xAD";  // "Datei gelöscht 中"
    const struct {
        platform::MessageKind kind;
        int button;
        platform::MessageAnswer expected;
    } cases[] = {
        {platform::MessageKind::Question, IDYES, platform::MessageAnswer::Yes},
        {platform::MessageKind::Question, IDNO, platform::MessageAnswer::No},
        {platform::MessageKind::Warning, IDOK, platform::MessageAnswer::Ok},
    };
    for (const auto& c : cases) {
        Seen seen;
        std::thread clicker = Clicker(wintest::Wide(caption), c.button, seen);
        const platform::MessageAnswer answer = platform::ShowMessageBox(text, caption, c.kind);
        clicker.join();
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.caption, wintest::Wide(caption));
        EXPECT_EQ(seen.text, wintest::Wide(text));
    }
}

}  // namespace
