#pragma once
// Shared by the crash tests: a sandbox with the crash guard installed, the
// log and the dump folder at hand, and a small routine shaped like the
// program's guarded routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/File.h"
#include "platform/Guard.h"
#include "platform/Registry.h"
#include "support/CrashDump.h"
#include "support/Log.h"
#include "support/Settings.h"

namespace crashtest {

// Doubles its input; its body holds a fault point and its handler logs and
// gives the failure result, like every guarded routine of the program.
inline int GuardedSample(int input) {
    int result = -1;  // owned outside the body: the failure result unless it completes
    platform::RunGuarded(
        [&] {
            KORVANE_FAULT_POINT("Sample");
            result = input * 2;
        },
        [&] {
            WriteLog("### Exception in CSample::Run", 2);
            result = -1;
        });
    return result;
}

class CrashTest : public ::testing::Test {
  public:
    void SetUp() override {
        support::ResetLogCacheForTests();
        platform::DisarmAllFaultPoints();
        support::InstallCrashGuard();
    }
    void TearDown() override {
        platform::DisarmAllFaultPoints();
        platform::ClearWriteFault();
    }

    void SetAppFolder(const std::string& value) {
        ASSERT_EQ(platform::reg::SetString(support::kFixedProductKey, "AppFolder", value),
                  platform::reg::kOk);
    }
    // The default installation: the program folder itself, with its separator.
    void SetDefaultAppFolder() { SetAppFolder(Box().ProgramDir() + "/"); }

    const testenv::Sandbox& Box() const { return *sandbox_; }
    // A fresh sandbox (and log cache) for the next case of a table.
    void FreshSandbox() {
        sandbox_.reset();
        sandbox_ = std::make_unique<testenv::Sandbox>(false);
        support::ResetLogCacheForTests();
    }

    std::string LogFolder() const { return Box().ProgramDir() + "/Log"; }

    // Log messages without the date prefix.
    std::vector<std::string> LogMessages() const {
        const std::string text = testenv::ReadFile(LogFolder() + "/KRVANECRYPTUTILITY.LOG");
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(pos, end - pos);
            const std::string marker = "[KRVANECRYPTUTI] ";
            const auto at = line.find(marker);
            out.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
            pos = end + 2;
        }
        return out;
    }

    // Names in the dump folder that look like the dump writer's own.
    std::vector<std::string> NewDumps() const {
        static const std::regex name(R"(KRVANE_\d{8}_\d{6}\.dmp)");
        std::vector<std::string> out;
        if (auto entries = platform::ListFolder(LogFolder()))
            for (const auto& e : *entries)
                if (std::regex_match(e.name, name))
                    out.push_back(e.name);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> FolderNames(const std::string& folder) const {
        std::vector<std::string> out;
        if (auto entries = platform::ListFolder(folder))
            for (const auto& e : *entries)
                out.push_back(e.name);
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::unique_ptr<testenv::Sandbox> sandbox_ = std::make_unique<testenv::Sandbox>(false);
};

inline const char* const kCrashLine = "### !!!.. Application has been crashed...";

}  // namespace crashtest
