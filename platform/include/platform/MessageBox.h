#pragma once
#include <functional>
#include <string>

namespace platform {

enum class MessageKind { Warning, Error, Information, Question, Plain };
enum class MessageAnswer { Ok, Yes, No };

using MessageBoxHandler =
    std::function<MessageAnswer(const std::string& text, const std::string& caption, MessageKind)>;

// A process with windows installs a handler that shows a real dialog owned by
// its window. Without one: on Windows the system's message box (MessageBoxW);
// elsewhere the text and the caption go to standard error and the answer is
// Ok (No for a question).
void SetMessageBoxHandler(MessageBoxHandler handler);
MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption, MessageKind kind);

}  // namespace platform
