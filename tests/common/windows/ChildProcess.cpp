// Test children on Windows: CreateProcessW of this program's own file, the
// child's standard output a pipe to the parent, its arguments read back from
// the wide command line so that they arrive as UTF-8 whatever the code page.
#include "../ChildProcess.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/Text.h"

namespace testchild {

namespace {

// Turns the integer a UniqueFd holds back into the HANDLE it was made from; N does the reverse.
HANDLE H(const platform::UniqueFd& handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle.Get()));
}

// Windows APIs fail with either null or INVALID_HANDLE_VALUE (CreateFileW gives the latter), so
// both map to the one Invalid value UniqueFd knows.
platform::NativeHandle N(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return platform::NativeHandle::Invalid;
    return static_cast<platform::NativeHandle>(reinterpret_cast<std::intptr_t>(handle));
}

// wchar_t is 16 bits on Windows, so each UTF-16 unit copies over as one wide character; Narrow
// does the same in the other direction.
std::wstring Wide(const std::string& text) {
    const std::u16string units = platform::Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string Narrow(const wchar_t* text) {
    const std::wstring wide(text);
    return platform::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// One argument as the C runtime and CommandLineToArgvW split them.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character decides their fate: for a, backslash,
        // quote, b the pending count is 1, so three backslashes go out before the quote and the
        // reader gets back one backslash and a literal quote; before any other character they pass
        // through unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring OwnProgram() {
    std::wstring path(512, L'\0');
    for (;;) {
        // When the path is cut off GetModuleFileNameW fills the buffer and returns its size, so
        // only n below the size proves a full path; otherwise the buffer doubles, 512 to 1024 and
        // on.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

Child Child::Start(const std::string& name, const std::vector<std::string>& arguments) {
    Child child;
    const std::wstring program = OwnProgram();
    // Each failure return hands back a Child with no process and no output pipe.
    if (program.empty())
        return child;
    // The child sees its own path, the child flag, the body name, then the arguments, each quoted;
    // RunChildIfAsked reads them back in this order.
    std::wstring commandLine =
        Quoted(program) + L" " + Quoted(Wide(detail::kChildFlag)) + L" " + Quoted(Wide(name));
    for (const std::string& argument : arguments)
        commandLine += L" " + Quoted(Wide(argument));

    // Inheritable, so the pipe ends and the NUL handle can reach the child when CreateProcessW is
    // called with bInheritHandles TRUE.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return child;
    platform::UniqueFd reader(N(readEnd));
    platform::UniqueFd writer(N(writeEnd));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // only the child's end goes over
    // Standard input is the NUL device, so a child that reads it gets end-of-file at once.
    platform::UniqueFd input(N(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, OPEN_EXISTING, 0, nullptr)));
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    // Made inheritable so the child writes to the parent's own error stream.
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE)
        SetHandleInformation(errors, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = H(input);
    startup.hStdOutput = writeEnd;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command-line argument, which is why the buffer of the
    // non-const wstring is passed.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process))
        return child;
    // Only the process handle is kept; the thread handle would otherwise stay open as long as the
    // Child.
    CloseHandle(process.hThread);
    child.process_.Reset(N(process.hProcess));
    child.output_ = std::move(reader);
    return child;  // `writer` closes here: the pipe ends when the child's copy does
}

std::optional<std::string> Child::ReadLine() {
    std::string line;
    // One byte per ReadFile, so nothing past the newline is taken from the pipe; end of pipe or a
    // read error gives nullopt, dropping a last line that has no newline.
    for (;;) {
        char c = 0;
        DWORD n = 0;
        if (!output_.IsOpen() || !ReadFile(H(output_), &c, 1, &n, nullptr) || n == 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        if (c != '\r')  // the C runtime's text mode
            line.push_back(c);
    }
}

int Child::Wait() {
    if (exit_)
        return *exit_;
    if (!process_.IsOpen())
        return -1;
    // Waits without a limit; the result is cached in exit_ so later calls return at once, and the
    // output pipe is closed once the child has ended.
    WaitForSingleObject(H(process_), INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(H(process_), &code) != 0;
    output_.Reset();
    // A killed child reports -1 rather than the 1 TerminateProcess gave it, so it cannot pass for
    // an ordinary exit code 1.
    exit_ = known && !killed_ ? static_cast<int>(code) : -1;
    return *exit_;
}

// Only asks for termination and marks it; Wait still collects the result. Once an exit has been
// recorded it does nothing.
void Child::Kill() {
    if (process_.IsOpen() && !exit_) {
        TerminateProcess(H(process_), 1);
        killed_ = true;
    }
}

// Returns nullopt when this process was not started as a child, so the caller carries on with its
// own work.
std::optional<int> RunChildIfAsked(int, char**) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return std::nullopt;
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(words[i]));
    LocalFree(words);
    // Index 0 is the program, 1 the child flag, 2 the body name; everything after goes to the
    // body.
    if (arguments.size() < 3 || arguments[1] != detail::kChildFlag)
        return std::nullopt;
    const Body body = detail::Find(arguments[2]);
    // 127 marks a body name that is not registered.
    if (!body)
        return 127;
    return body(std::vector<std::string>(arguments.begin() + 3, arguments.end()));
}

}  // namespace testchild
