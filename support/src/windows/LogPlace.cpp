// The log's place on Windows: beside the program, in its Log folder, the
// only place there is: no user log (a user who may not write the program's
// log loses the entries).
#include "LogPlace.h"

#include <windows.h>

#include "platform/Text.h"
#include "support/Log.h"

namespace support {

namespace {

std::wstring Wide(const std::string& path) {
    const std::u16string units = platform::Utf8ToUtf16(path);
    std::wstring wide(units.begin(), units.end());
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    return wide;
}

// Whether this user may open what is at `path` with `access`, without
// following a reparse point; *attributes gets what it is. False when it is
// not there or may not be opened so.
bool MayOpen(const std::string& path, DWORD access, DWORD* attributes) {
    HANDLE handle = CreateFileW(
        Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    *attributes = info.dwFileAttributes;
    return known;
}

bool Missing(const std::string& path) {
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool PlainFile(DWORD attributes) {
    return (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool PlainFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

namespace detail {

bool ProgramLogWritable(const std::string& programFolder, const std::string& logFolder,
                        const std::string& file) {
    DWORD attributes = 0;
    if (!Missing(file))
        return MayOpen(file, FILE_APPEND_DATA, &attributes) && PlainFile(attributes);
    if (!Missing(logFolder))
        return MayOpen(logFolder, FILE_ADD_FILE, &attributes) && PlainFolder(attributes);
    return MayOpen(programFolder, FILE_ADD_SUBDIRECTORY, &attributes) && PlainFolder(attributes);
}

bool PrepareUserLogFolder(const std::string&) {
    return false;  // no user log here (UserLogPath)
}

}  // namespace detail

std::string UserLogPath() {
    return {};
}

}  // namespace support
