#pragma once
// The controlling terminal (/dev/tty), used for the password and for save-as
// questions, so standard input and output stay free for data.
#include <functional>
#include <optional>
#include <string>

namespace jobowner {

// Polled while waiting for the user; true stops the wait.
using CancelFn = std::function<bool()>;

// Reads a secret without echo. Backspace and Ctrl-U edit; Ctrl-C, Ctrl-D on an
// empty line and `cancelled` give up. nullopt on giving up or without a
// terminal; *error tells which. The terminal is restored on every path.
std::optional<std::string> ReadSecret(const std::string& prompt, const CancelFn& cancelled,
                                      std::string* error);

// Asks a question and reads one line with echo. nullopt without a terminal,
// at end of input, or when `cancelled` gives true.
std::optional<std::string> AskLine(const std::string& prompt, const CancelFn& cancelled);

}  // namespace jobowner
