/*
 * Keeps the table of child bodies by name, which KORVANE_TEST_CHILD fills during static
 * initialization; Tell, the child's line channel to its parent; and the system-independent part of
 * Child. A Child that still holds a running, unwaited child kills and reaps it before it is
 * destroyed or overwritten by a move. Start, ReadLine, Wait and Kill are defined per system.
 */
#include "ChildProcess.h"

#include <cstdio>
#include <map>
#include <utility>

namespace testchild {

namespace {

// A function-local static, so a registration made from another file's static initializer finds the
// map already constructed whatever the order of initialization.
std::map<std::string, Body>& Bodies() {
    static std::map<std::string, Body> bodies;
    return bodies;
}

}  // namespace

bool Register(const char* name, Body body) {
    // Registering a name twice keeps only the later body.
    Bodies()[name] = body;
    return true;
}

void Tell(const std::string& line) {
    // The flush makes the line reach the parent's ReadLine at once, rather than when the buffer
    // fills or the child exits.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int Run(const std::string& name, const std::vector<std::string>& arguments) {
    return Child::Start(name, arguments).Wait();
}

Child::~Child() {
    // Ending and reaping here means no child outlives its Child, and none is left unreaped.
    if (Started() && !exit_) {
        Kill();
        Wait();
    }
}

// The source is left with pid_ 0, no exit code and killed_ false, so its own destructor no longer
// acts through pid_.
Child::Child(Child&& other) noexcept
    : process_(std::move(other.process_)),
      pid_(std::exchange(other.pid_, 0)),
      output_(std::move(other.output_)),
      exit_(std::exchange(other.exit_, std::nullopt)),
      killed_(std::exchange(other.killed_, false)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child this object already holds is ended and reaped before the other's state
        // replaces it.
        if (Started() && !exit_) {
            Kill();
            Wait();
        }
        process_ = std::move(other.process_);
        pid_ = std::exchange(other.pid_, 0);
        output_ = std::move(other.output_);
        exit_ = std::exchange(other.exit_, std::nullopt);
        killed_ = std::exchange(other.killed_, false);
    }
    return *this;
}

namespace detail {

// Returns null for a name never registered; RunChildIfAsked then ends the process with 127.
Body Find(const std::string& name) {
    const auto found = Bodies().find(name);
    return found == Bodies().end() ? nullptr : found->second;
}

}  // namespace detail

}  // namespace testchild
