#pragma once
// Tests that need a second process. The child is this test binary run again
// with an argument (as death tests do) and runs a body registered by name, so
// the same test runs on every system: no fork, nothing of the parent's state
// but its environment and the arguments given. A test binary's main (TestMain.cpp)
// runs the child instead of the tests when asked.
//
//   KORVANE_TEST_CHILD(TakeTheLock) {          // in the test file, at namespace scope
//       ...; testchild::Tell("ready"); ...; return 0;   // the child's exit code
//   }
//   testchild::Child child = testchild::Child::Start("TakeTheLock", {"an argument"});
//   ASSERT_EQ(child.ReadLine(), "ready");
//   child.Kill();
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace testchild {

using Body = int (*)(const std::vector<std::string>& arguments);

// Registers `body` under `name`; through KORVANE_TEST_CHILD.
bool Register(const char* name, Body body);

#define KORVANE_TEST_CHILD(NAME)                                                               \
    static int NAME(const std::vector<std::string>& arguments);                                \
    [[maybe_unused]] static const bool NAME##Registered = ::testchild::Register(#NAME, &NAME); \
    static int NAME([[maybe_unused]] const std::vector<std::string>& arguments)

// In a child: one line for the parent's Child::ReadLine (the child's standard
// output is that channel).
void Tell(const std::string& line);

// A running child; it is ended and waited for when this goes.
class Child {
  public:
    // Starts the body registered as `name` with `arguments` in a new process
    // of this test binary. Started() tells whether it could be started.
    static Child Start(const std::string& name, const std::vector<std::string>& arguments = {});

    Child() = default;
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return process_.IsOpen() || pid_ > 0; }
    // The next line the child told, without its line break; nullopt when it
    // ended (or closed its output) first.
    std::optional<std::string> ReadLine();
    // Waits for its end: the exit code, or -1 when it did not exit by itself
    // (killed, or never started).
    int Wait();
    // Ends it at once, as a crash or a kill from outside would: nothing of
    // it runs any more, and what the system holds for it is released.
    void Kill();

  private:
    platform::UniqueFd process_;  // Windows: the process handle
    std::intptr_t pid_ = 0;       // POSIX systems: the process id
    platform::UniqueFd output_;   // the read end of the child's standard output
    std::optional<int> exit_;
    bool killed_ = false;
};

// Starts the child and waits for its end: Child::Wait's result.
int Run(const std::string& name, const std::vector<std::string>& arguments = {});

// For the test binary's main: the child's exit code when this process was
// started as a child, nullopt otherwise.
std::optional<int> RunChildIfAsked(int argc, char** argv);

namespace detail {
inline constexpr char kChildFlag[] = "--korvane-test-child";
// The body registered under `name`; null when none.
Body Find(const std::string& name);
}  // namespace detail

}  // namespace testchild
