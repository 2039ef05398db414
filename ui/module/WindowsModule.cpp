// The windows module's one entry point, looked up by name at run time.
#include "app/WindowsModule.h"
#include "ui/FrontEndEntry.h"

extern "C" __attribute__((visibility("default"))) app::FrontEndFactory KorvaneWindowsFrontEnd() {
    return &ui::CreateFrontEnd;
}
