// KorvaneCrypt: the program's entry. Start-up lives in app/ (KorvaneCryptApp);
// the windows come from a module loaded only for an interactive start.
#include "app/KorvaneCryptApp.h"

#ifdef KORVANE_WITH_UI
#include "app/WindowsModule.h"
#endif

int main(int argc, char** argv) {
#ifdef KORVANE_WITH_UI
    // Nothing is loaded here: the factory maps the windows module (and Qt)
    // only when start-up asks for the front end. Without the module an
    // interactive start says that the windows are not available.
    app::SetFrontEndFactory(&app::LoadWindowsFrontEnd);
#endif
    return app::RunKorvaneCrypt(argc, argv);
}
