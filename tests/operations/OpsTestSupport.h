/*
 * Each test gets a fresh sandbox, and the constructor writes the language settings into its
 * program folder and wires the crypt window object to a recording view, a status report and fake
 * volumes before the test body runs. LogText reads the log file back so tests can check logged
 * failures.
 */
#pragma once
// Shared fixture of the operations tests: a sandbox with its own language
// files, the main window object wired to recording hooks and test volumes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestEnv.h"
#include "operations/CryptDlg.h"
#include "testhooks/RecordingHooks.h"
#include "platform/Volumes.h"
#include "support/AppContext.h"
#include "support/Log.h"

namespace opstest {

inline void WriteLanguageFiles(const std::string& programDir) {
    std::filesystem::create_directories(programDir + "/KRVSETTINGS");
    testenv::WriteFile(programDir + "/KRVSETTINGS/ProductSettings.ini",
                       "[KRVSETTINGS]\nLanguageID=0\n");
    testenv::WriteFile(programDir + "/KRVSETTINGS/ENGLISH.INI",
                       "[KRVSETTINGS]\n"
                       "IDS_CRYPT_ENCRYPTING=Encrypting\n"
                       "IDS_CRYPT_DECRYPTING=Decrypting\n"
                       "IDS_COMPRESSSING_PROGRESS=Compressing\n"
                       "IDS_STRING_DECOMPRESSING=Decompressing\n"
                       "IDS_FILE_DECRYPTED=Decrypted\n"
                       "IDS_OPERATION_CANCELLED=Cancelled\n"
                       "IDS_DATA_CRYPT_LOW_DISK_SPACE1=Not enough disk space\n"
                       "IDS_DATA_CRYPT_LOW_DISK_SPACE2=Free some space\n");
}

class OpsTest : public ::testing::Test {
  protected:
    OpsTest() {
        WriteLanguageFiles(sandbox.ProgramDir());
        support::ResetLogCacheForTests();
        // App() is shared by every test and some tests switch silent mode on, so each fixture
        // starts in window mode.
        support::App().silentMode = false;
        dlg.SetJobView(&view);
        dlg.SetStatusReport(&report);
        dlg.SetVolumeProvider(&volumes);
    }

    std::string LogText() const { return testenv::ReadFile(support::LogFilePath()); }

    // A file of `size` bytes that takes no room (a hole).
    static void MakeSparseFile(const std::string& path, std::uint64_t size) {
        testenv::WriteFile(path, "");
        // Resizing an empty file sets its size without writing data, so even a 3221225473-byte
        // item costs no disk.
        std::filesystem::resize_file(path, size);
    }

    testenv::Sandbox sandbox{false};
    platform::FakeVolumeProvider volumes;
    operations::RecordingJobView view;
    operations::CKorvaneCryptDlg dlg;
    // Declared after dlg because it is built from dlg.job, and members are constructed in
    // declaration order.
    operations::RecordingStatusReport report{dlg.job};
};

}  // namespace opstest
