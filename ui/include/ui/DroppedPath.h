#pragma once
// A file or folder dropped on the home page or the main window: the path it
// stands for and the operation, or why the drop is refused. The checks are
// Browse's (one existing item, not on the network), plus: no drop while a job
// runs.
#include <string>

#include "platform/MessageBox.h"

class QMimeData;

namespace operations {
class CKorvaneCryptDlg;
}

namespace ui {

inline constexpr int kKeepOperation = -1;

struct DroppedPath {
    std::string path;                    // empty when refused
    int operationType = kKeepOperation;  // 1 encrypt, 0 decrypt, or the window's own
    std::string refusalKey;              // language key of the refusal message
    platform::MessageKind refusalKind = platform::MessageKind::Warning;

    bool Accepted() const { return !path.empty(); }
};

// The drag carries local files or folders: the windows take it (and may
// still refuse the drop with a message).
bool CarriesLocalPaths(const QMimeData* data);

// A container (by its magic) means decrypt, any other file encrypt; a
// folder leaves the choice to the window. A link is the item itself, as in
// Browse, but a link to a container still means decrypt.
DroppedPath ChooseDroppedPath(const QMimeData* data, operations::CKorvaneCryptDlg& dlg);

// The refusal's message box; true when the drop was accepted.
bool ReportDrop(const DroppedPath& drop);

}  // namespace ui
