// KorvaneCrypt: the program's entry. Start-up lives in app/ (KorvaneCryptApp);
// the windows come from a module loaded only for an interactive start.
#include <cstdio>
#include <cstring>

#include "app/KorvaneCryptApp.h"
#include "korvane/Version.h"

#ifdef KORVANE_WITH_UI
#include "app/WindowsModule.h"
#endif

namespace {

// --help and --version alone: neither form of the program's own command line
// can be a lone option, so they never shadow a job.
bool AnswerInformationRequest(int argc, char** argv) {
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("KorvaneCrypt (Korvane Crypt) %s\n", KORVANE_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)
        return false;
    std::printf(
        "usage:\n"
        "  KorvaneCrypt                 the home page (Encrypt, Decrypt)\n"
        "  KorvaneCrypt -ENC PATH       the main window, ready to encrypt PATH\n"
        "  KorvaneCrypt -DEC PATH       the main window, ready to decrypt PATH\n"
        "  KorvaneCrypt -NOGUI -ENC|-DEC -PASSWORD -DELETEORIGINAL|-KEEPORIGINAL "
        "-PATH[|PATH...]\n"
        "                               a silent job, reported on the status pipe\n"
        "  KorvaneCrypt --help | --version\n"
        "\n"
        "A file or folder dropped on a window is chosen as the path; a container\n"
        "means decryption. Run jobs from a terminal with korvane-job, which never\n"
        "takes the password from its arguments (see korvane-job --help).\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInformationRequest(argc, argv))
        return 0;
#ifdef KORVANE_WITH_UI
    // Nothing is loaded here: the factory maps the windows module (and Qt)
    // only when start-up asks for the front end. Without the module an
    // interactive start says that the windows are not available.
    app::SetFrontEndFactory(&app::LoadWindowsFrontEnd);
#endif
    return app::RunKorvaneCrypt(argc, argv);
}
