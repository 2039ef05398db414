// korvane-text KEY...: prints the text of each language key in all six
// languages, read from KRVSETTINGS beside the program the way the program
// reads it.
#include <cstdio>
#include <string>

#include "platform/File.h"
#include "platform/Ini.h"
#include "support/LangManager.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane-text IDS_KEY...\n");
        return 1;
    }
    CKorvaneLangManager lang;
    const std::string folder = lang.GetModulePath() + "/KRVSETTINGS";
    std::printf("language files: %s (chosen LanguageID: %d)\n", folder.c_str(),
                lang.GetLanguageID());
    for (int k = 1; k < argc; ++k) {
        std::printf("%s\n", argv[k]);
        for (int id = 0; id <= 5; ++id) {
            const std::string file = folder + CKorvaneLangManager::LanguageFileName(id);
            const std::string text =
                platform::PathExists(file)
                    ? platform::ini::GetString(file, "KRVSETTINGS", argv[k], "", 2000)
                    : "(file missing)";
            std::printf("  %d %-12s %s\n", id, file.substr(file.rfind('/') + 1).c_str(),
                        text.c_str());
        }
    }
    return 0;
}
