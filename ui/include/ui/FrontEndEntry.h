#pragma once
// The windows' registration point for the program's entry: main() hands this
// factory to app::SetFrontEndFactory when the windows are built.
#include "ui/QtFrontEnd.h"

namespace ui {

inline std::unique_ptr<app::IFrontEnd> CreateFrontEnd(int& argc, char** argv) {
    return MakeQtFrontEnd(argc, argv);
}

}  // namespace ui
