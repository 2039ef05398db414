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

class QFileDialog;
class QWidget;

namespace ui {

enum class FileDialogKind { Open, Folder, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;          // empty: the toolkit's default
    std::string filterLabel;    // what the filter list shows ("All Files (*.*)")
    std::string filterPattern;  // Windows-style pattern ("*.*", "*.KRVN*")
    std::string defaultSuffix;  // without the dot; appended to a typed bare name when saving
    std::string initialName;    // pre-filled name box
    std::string initialFolder;  // the folder shown first (empty: the toolkit's choice)
    bool confirmOverwrite = false;
    bool mustExist = false;
    bool resolveLinks = true;  // false: a chosen link is returned itself
};

// Applies a request to a dialog (what RunFileDialog shows). An open dialog
// takes a typed name as it is: the toolkit would append the default suffix to
// every bare name, so "README" would become "README.xls", a file that is not
// there.
void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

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
