// The registry as every system gives it to several processes at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestEnv.h"
#include "platform/Registry.h"

namespace reg = platform::reg;

namespace {

const std::string kKey = "SOFTWARE\\Korvane Antivirus";
constexpr int kValues = 40;

// Writes value vP_I = P*1000+I for I below kValues; exit code 0 when every
// write succeeded.
KORVANE_TEST_CHILD(WriteValues) {
    const int p = std::stoi(arguments.at(0));
    int failures = 0;
    for (int i = 0; i < kValues; ++i)
        failures += reg::SetDword(kKey, "v" + std::to_string(p) + "_" + std::to_string(i),
                                  static_cast<std::uint32_t>(p * 1000 + i)) != reg::kOk;
    return failures == 0 ? 0 : 1;
}

TEST(Registry, ConcurrentWriterProcessesLoseNothing) {
    testenv::Sandbox sandbox(false);
    constexpr int kProcesses = 4;
    std::vector<testchild::Child> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(testchild::Child::Start("WriteValues", {std::to_string(p)}));
        ASSERT_TRUE(children.back().Started());
    }
    for (testchild::Child& child : children)
        EXPECT_EQ(child.Wait(), 0);
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(reg::QueryDword(kKey, "v" + std::to_string(p) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(p * 1000 + i));
}

}  // namespace
