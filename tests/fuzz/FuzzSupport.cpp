/*
 * Sets up the process-wide fuzzing environment and gives the fuzz targets their shared helpers.
 * Setup must run before Root or any Scratch, because both read the sandbox that Setup creates in a
 * file-scope pointer; an exit hook removes it. Each Scratch takes a numbered folder under that
 * root, and its destructor restores owner permissions so the folder can be deleted. Take records
 * each entry below a folder using lstat, and Describe lists how two such records differ.
 * Input::Text pulls zero-ended text off the fuzzer's bytes.
 */
#include "FuzzSupport.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "TestEnv.h"
#include "platform/Guard.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

// Stays null until Setup runs; Root reads through it, so Setup must come first.
std::unique_ptr<testenv::Sandbox> gSandbox;
// Never reset, so each Scratch in the process gets a distinct folder name (case1, case2, ...) even
// after earlier ones are removed.
unsigned gScratchCounter = 0;

// Exit hook: resetting the pointer runs the sandbox's destructor before the process ends.
void RemoveSandbox() {
    gSandbox.reset();
}

// The guard installs its handlers once per process and never again; the
// handlers found before it (the sanitizer's) are put back over them.
void HandFaultsToSanitizer() {
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    // Holds the current actions for the four signals above, in the same order.
    struct sigaction saved[4]{};
    for (int i = 0; i < 4; ++i)
        sigaction(signals[i], nullptr, &saved[i]);
    // The guard's own handlers replace the saved ones here, and the guard records itself as
    // installed.
    platform::InstallFaultHandlers();
    // Writing the saved actions back overrides the guard's handlers, while the guard still won't
    // install again.
    for (int i = 0; i < 4; ++i)
        sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace

// The message goes to stderr; abort then raises SIGABRT, which the fuzzer treats as a crash and
// keeps the input for.
void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz invariant failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void Setup() {
    // Later calls return here, so the sandbox and the exit hook are each set up once.
    if (gSandbox)
        return;
    gSandbox = std::make_unique<testenv::Sandbox>(true);
    std::atexit(RemoveSandbox);
    ::umask(022);
    HandFaultsToSanitizer();
}

const std::string& Root() {
    return gSandbox->Root();
}

Scratch::Scratch() {
    // For example, the third Scratch of the process gets Root() + "/case3".
    path_ = Root() + "/case" + std::to_string(++gScratchCounter);
    fs::create_directories(path_);
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing; the walk stops at the first
    // error.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A folder is visited before the walk descends into it, so granting owner rwx here lets
        // the walk enter, and remove_all empty, folders a case made unreadable.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

Snapshot Take(const std::string& folder) {
    Snapshot out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // lstat records links as themselves rather than their targets; entries that vanish
        // mid-walk are skipped.
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        // Device and inode make a replaced file differ from the original even when its bytes
        // match; the size counts only for regular files.
        Entry e{st.st_dev, st.st_ino, st.st_mode, S_ISREG(st.st_mode) ? st.st_size : 0, {}};
        if (S_ISREG(st.st_mode))
            e.content = ReadBytes(it->path());
        // The key is relative to the folder, e.g. <folder>/place/item.KRVN becomes
        // "place/item.KRVN".
        out[fs::relative(it->path(), folder).string()] = std::move(e);
    }
    return out;
}

std::string Describe(const Snapshot& before, const Snapshot& after) {
    std::ostringstream text;
    // Entries new or changed in the second snapshot are listed first, in path order, then those
    // only in the first.
    for (const auto& [name, entry] : after) {
        auto it = before.find(name);
        if (it == before.end())
            text << "new: " << name << "\n";
        else if (!(it->second == entry))
            text << "changed: " << name << "\n";
    }
    for (const auto& [name, entry] : before) {
        if (!after.count(name))
            text << "gone: " << name << "\n";
    }
    return text.str();
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // Truncating replaces any earlier content in full.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Aborts the case if opening or writing failed.
    FUZZ_CHECK(out.good(), path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The zero byte that ends the text is consumed but not kept. For example, 'a','b',0,'c' with limit
// 64 gives "ab" and leaves 'c' next. With limit 1 it gives "a" and leaves 'b' unread.
std::string Input::Text(std::size_t limit) {
    std::string text;
    while (size_ && text.size() < limit) {
        const std::uint8_t c = Byte();
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

}  // namespace fuzz
