#pragma once
// What the windows of one interactive run share: the two pages and which of
// them is the current one (0: the home page, 1: the main window). The raise
// request of a second copy and the main window's Back button read and write it.
#include <atomic>

class CKrvaneCrptHPageDlg;
class CKorvaneCryptWnd;

namespace ui {

constexpr int kPageHome = 0;
constexpr int kPageMain = 1;

struct Session {
    CKrvaneCrptHPageDlg* homePage = nullptr;
    CKorvaneCryptWnd* mainWindow = nullptr;
    std::atomic<int> currentPage{kPageHome};
};

}  // namespace ui
