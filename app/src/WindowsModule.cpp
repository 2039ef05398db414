/*
 * Maps the windows module from the executable's folder, asks its entry function for the real
 * factory, and runs that factory. On success the module stays mapped. Any failure is logged and
 * clears the registered factory, so start-up then sees no front end at all.
 */
#include "app/WindowsModule.h"

#include "platform/SharedLibrary.h"
#include "support/Log.h"

namespace app {

std::unique_ptr<IFrontEnd> LoadWindowsFrontEnd(int& argc, char** argv) {
    const std::string folder = platform::ExecutableFolder();
    // Stays as the folder message only when the folder is unknown; otherwise Load's own report
    // replaces it.
    std::string error = "the program's folder is unknown";
    platform::SharedLibrary module;
    if (!folder.empty())
        module = platform::SharedLibrary::Load(folder + "/" + kWindowsModuleName, &error);
    FrontEndFactory factory = nullptr;
    if (module.IsLoaded()) {
        using Entry = FrontEndFactory (*)();
        if (auto entry = reinterpret_cast<Entry>(module.Symbol(kWindowsModuleEntry)))
            factory = entry();
        else
            error = std::string("no entry ") + kWindowsModuleEntry;
    }
    if (!factory) {
        WriteLog("### Failed to load the windows module: %s", error.c_str(), nullptr, 0);
        // With the slot cleared, GetFrontEndFactory returns null, which start-up reads to choose
        // its "no windows" message.
        SetFrontEndFactory(nullptr);
        return nullptr;
    }
    // Qt keeps code of the module referenced until the process ends.
    module.Keep();
    return factory(argc, argv);
}

}  // namespace app
