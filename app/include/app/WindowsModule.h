#pragma once
// The windows are a module beside the program file, loaded only when an
// interactive start needs them: a silent job never maps Qt.
#include <memory>

#include "app/FrontEnd.h"

namespace app {

inline constexpr const char* kWindowsModuleName = "libkorvane-windows.so";
// extern "C" FrontEndFactory KorvaneWindowsFrontEnd(): the module's factory.
inline constexpr const char* kWindowsModuleEntry = "KorvaneWindowsFrontEnd";

// A FrontEndFactory: loads the module and runs its factory. A missing or
// broken module is logged and unregisters the factory, so start-up reports a
// program without windows.
std::unique_ptr<IFrontEnd> LoadWindowsFrontEnd(int& argc, char** argv);

}  // namespace app
