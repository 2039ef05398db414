/*
 * Finds the program's executable: an environment variable can name its folder, otherwise the
 * running executable's own path is used, and ProgramFolder cuts the last component from whichever
 * results.
 */
#include "platform/ProgramDir.h"

#include "Wide.h"
#include "platform/Env.h"

namespace platform {

std::string ProgramFilePath() {
    std::string dir = GetEnv("KORVANE_PROGRAM_DIR");
    if (!dir.empty()) {
        // Trailing separators go, but a lone separator stays so a root folder is not emptied.
        while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
            dir.pop_back();
        return dir + "\\KorvaneCrypt.exe";
    }
    return windows::RunningProgramFile();
}

std::string ProgramFolder() {
    const std::string file = ProgramFilePath();
    const auto separator = file.find_last_of("\\/");
    if (separator == std::string::npos)
        return {};
    return file.substr(0, separator);
}

}  // namespace platform
