// KorvaneCrypt: the program's entry. Start-up lives in app/ (KorvaneCryptApp);
// the windows register their front end here.
#include "app/KorvaneCryptApp.h"

#ifdef KORVANE_WITH_UI
#include "ui/FrontEndEntry.h"
#endif

int main(int argc, char** argv) {
#ifdef KORVANE_WITH_UI
    // Registration point of the windows: the ui library defines the factory and
    // ui/CMakeLists.txt links it into this target with KORVANE_WITH_UI set.
    // Without it an interactive start says that the windows are not built.
    app::SetFrontEndFactory(&ui::CreateFrontEnd);
#endif
    return app::RunKorvaneCrypt(argc, argv);
}
