#pragma once
// Crash dumps of faults inside guarded routines, and the housekeeping of the
// dump folder. The dump goes to "AppFolder" + "Log/KRVANE_YYYYmmdd_HHMMSS.dmp"
// (local time); before it is written, every earlier dump in that folder but
// the newest is deleted. The dump's text format is described in
// docs/ARCHITECTURE.md ("Crash dumps").
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guard.h"

namespace support {

// One listed dump. Its creation time is the file's last-write time: Linux
// keeps no settable creation time, and a dump is written once and never
// changed, so this is when it was made (unlike the status-change time it does
// not move when the file is made read-only).
struct DumpListEntry {
    std::string name;
    bool isDirectory = false;
    bool isSymlink = false;
    std::int64_t creationTimeNs = 0;  // nanoseconds since 1970
    std::uint64_t size = 0;
};

// The dump folder's name under the installation folder. The log's own folder
// beside the program has the same name, so a default installation keeps its
// log and its dumps together.
extern const char* const kDumpFolderName;  // "Log"

// Sets the dump writer as the guard's fault reporter and installs the signal
// handlers. Start-up calls it once, before any guarded routine runs.
void InstallCrashGuard();

}  // namespace support

class CKorvaneDumpCreater {
  public:
    // The guard's reporter: logs the crash line, runs the housekeeping and
    // writes the dump. A fault inside the dump routines themselves is logged
    // and abandons the dump; it never starts another one. Serialised
    // process-wide.
    static void CreateMiniDump(const platform::FaultRecord& fault);
    static void DeleteOldDumpFiles();
    // Lists the ".dmp" entries (any letter case) of `folder` into the dump list.
    static void EnumFolder(const std::string& folder);
    // Deletes every listed dump but the newest by creation time.
    static void DeleteLargeFiles();

    // The dump file's name for a local time: "KRVANE_%Y%m%d_%H%M%S.dmp".
    static std::string DumpFileName(int year, int month, int day, int hour, int minute, int second);
};
