#pragma once
// File dialogs of the windows: the file-open dialog of Browse, the folder
// picker and the save dialog for a taken output name. Call on the GUI thread.
//
// Test seam, like the message boxes': answers queued beforehand are used, in
// order, for the next dialogs instead of showing them, and each dialog answered
// this way is recorded with what it would have shown.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

enum class FileDialogKind { Open, Folder, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;          // empty: the toolkit's default
    std::string filterLabel;    // what the filter list shows ("All Files (*.*)")
    std::string filterPattern;  // Windows-style pattern ("*.*", "*.KRVN*")
    std::string defaultSuffix;  // without the dot; appended to a typed bare name
    std::string initialName;    // pre-filled name box
    bool confirmOverwrite = false;
    bool mustExist = false;
    bool resolveLinks = true;  // false: a chosen link is returned itself
};

// The chosen path, or nullopt when the user cancelled.
std::optional<std::string> RunFileDialog(const FileDialogRequest& request, QWidget* owner);

// The toolkit's name filter for a request: "*.*" means every name, as on
// Windows ("*" here; "*.*" would need a dot in the name).
std::string QtNameFilter(const FileDialogRequest& request);

void QueueFileDialogAnswer(std::optional<std::string> answer);
std::size_t PendingFileDialogAnswers();
std::vector<FileDialogRequest> ScriptedFileDialogs();
void ResetFileDialogScript();

}  // namespace ui
