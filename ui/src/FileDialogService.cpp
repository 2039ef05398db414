/*
 * Runs Qt file dialogs from a FileDialogRequest. The request's title, Windows-style filter,
 * options and labels become QFileDialog settings. A process-wide AnswerScript lets tests queue
 * answers: while one is pending, RunFileDialog returns it and records the request without showing
 * any dialog. Queue, Pending, Answered and Reset are exposed through the four functions at the
 * end.
 */
#include "ui/FileDialogService.h"

#include <QFileDialog>

#include "AnswerScript.h"
#include "ui/Language.h"

namespace ui {

namespace {

using Script = AnswerScript<std::optional<std::string>, FileDialogRequest>;

Script& TheScript() {
    // Built on first use and shared by every caller in the process.
    static Script script;
    return script;
}

bool TakeScriptedAnswer(const FileDialogRequest& request, std::optional<std::string>& answer) {
    return TheScript().Take(request, answer);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

std::string QtNameFilter(const FileDialogRequest& request) {
    if (request.filterPattern.empty())
        return {};
    // Example: pattern "*.*" with label "All Files (*.*)" becomes "*", the label loses "(*.*)" and
    // its trailing space, and the result is "All Files (*)".
    std::string pattern = request.filterPattern == "*.*" ? "*" : request.filterPattern;
    // The label may carry a Windows pattern in parentheses ("All Files (*.*)");
    // Qt reads the patterns from the last parentheses, so the real ones go
    // there instead.
    std::string label = request.filterLabel;
    if (!label.empty() && label.back() == ')') {
        const std::size_t open = label.rfind('(');
        if (open != std::string::npos)
            label.erase(open);
    }
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    // An empty label leaves the pattern on its own, for example "*"; an empty pattern returns
    // early, so no name filter is set.
    return label.empty() ? pattern : label + " (" + pattern + ")";
}

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    if (!request.title.empty())
        dialog.setWindowTitle(Q(request.title));
    QFileDialog::Options options;
    if (!request.resolveLinks)
        options |= QFileDialog::DontResolveSymlinks;
    if (!request.confirmOverwrite)
        options |= QFileDialog::DontConfirmOverwrite;
    switch (request.kind) {
        case FileDialogKind::Open:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // mustExist picks ExistingFile for Open and for Save alike; a folder dialog ignores
            // it.
            dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
            break;
        case FileDialogKind::Folder:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            options |= QFileDialog::ShowDirsOnly;
            break;
        case FileDialogKind::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
            break;
    }
    dialog.setOptions(options);
    const std::string filter = QtNameFilter(request);
    if (!filter.empty())
        dialog.setNameFilter(Q(filter));
    // The default suffix is applied only to save dialogs.
    if (!request.defaultSuffix.empty() && request.kind == FileDialogKind::Save)
        dialog.setDefaultSuffix(Q(request.defaultSuffix));
    if (!request.initialFolder.empty())
        dialog.setDirectory(Q(request.initialFolder));
    if (!request.initialName.empty())
        dialog.selectFile(Q(request.initialName));
    // The dialog's words in the chosen language: Qt's translation has them
    // for most languages but not for Hindi.
    const char* accept = request.kind == FileDialogKind::Folder ? "IDS_DLG_CHOOSE"
                         : request.kind == FileDialogKind::Save ? "IDS_DLG_SAVE"
                                                                : "IDS_DLG_OPEN";
    const std::pair<QFileDialog::DialogLabel, const char*> labels[] = {
        {QFileDialog::LookIn, "IDS_DLG_LOOK_IN"},
        {QFileDialog::FileName,
         request.kind == FileDialogKind::Folder ? "IDS_DLG_FOLDER_NAME" : "IDS_DLG_FILE_NAME"},
        {QFileDialog::FileType, "IDS_DLG_FILE_TYPE"},
        {QFileDialog::Accept, accept},
        {QFileDialog::Reject, "IDS_REG_BUTTON_CANCEL"}};
    for (const auto& [label, key] : labels)
        dialog.setLabelText(label, TextOr(key, dialog.labelText(label)));
}

std::optional<std::string> RunFileDialog(const FileDialogRequest& request, QWidget* owner) {
    std::optional<std::string> answer;
    // A queued empty answer comes back just as a cancelled dialog would.
    if (TakeScriptedAnswer(request, answer))
        return answer;

    QFileDialog dialog(owner);
    ConfigureFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    // Only the first selected path is returned.
    return chosen.front().toStdString();
}

void QueueFileDialogAnswer(std::optional<std::string> answer) {
    TheScript().Queue(std::move(answer));
}

std::size_t PendingFileDialogAnswers() {
    return TheScript().Pending();
}

std::vector<FileDialogRequest> ScriptedFileDialogs() {
    return TheScript().Answered();
}

void ResetFileDialogScript() {
    TheScript().Reset();
}

}  // namespace ui
