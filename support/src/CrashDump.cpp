#include "support/CrashDump.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "DumpContent.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "support/Log.h"
#include "support/Settings.h"

namespace support {
const char* const kDumpFolderName = "Log";
}

namespace {

using platform::FaultRecord;
using support::DumpListEntry;

// Serialises the dump writer and guards the dump list. Recursive because
// CreateMiniDump runs the housekeeping, which lists and deletes. It is never
// taken inside a guarded body, so a fault cannot leave it held.
std::recursive_mutex& DumpLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Filled by each housekeeping pass, which empties it first.
std::vector<DumpListEntry>& DumpList() {
    static std::vector<DumpListEntry> list;
    return list;
}

// Set while this thread runs one of the dump routines: a fault there is
// logged by the routine and never starts another dump.
thread_local bool tlsInDumpRoutine = false;

class DumpRoutineScope {
  public:
    DumpRoutineScope() : previous_(tlsInDumpRoutine) { tlsInDumpRoutine = true; }
    ~DumpRoutineScope() { tlsInDumpRoutine = previous_; }
    DumpRoutineScope(const DumpRoutineScope&) = delete;
    DumpRoutineScope& operator=(const DumpRoutineScope&) = delete;

  private:
    bool previous_;
};

void ReportFault(const FaultRecord& fault) {
    CKorvaneDumpCreater::CreateMiniDump(fault);
}

// "AppFolder"; empty when missing.
std::string InstallFolder() {
    std::string folder;
    support::ReadAppFolder(folder);
    return folder;
}

// The value is meant to end with a separator; one is added when it does not,
// so the dump lands inside the installation folder and not beside it.
std::string DumpFolder(const std::string& installFolder) {
    return platform::JoinPath(installFolder, support::kDumpFolderName);
}

// What CreateMiniDump's body builds, owned outside the body so that a fault
// in there leaks nothing and cannot leave the file open.
struct DumpJob {
    std::string folder;
    std::string path;
    platform::File file;
};

void WriteMiniDump(const FaultRecord& fault, DumpJob& job) {
    WriteLog("### !!!.. Application has been crashed...", 2);
    CKorvaneDumpCreater::DeleteOldDumpFiles();
    job.folder = InstallFolder();
    if (job.folder.empty())
        return;

    const platform::LocalTime now = platform::NowLocal();
    job.path = platform::JoinPath(DumpFolder(job.folder), CKorvaneDumpCreater::DumpFileName(
                                                              now.year, now.month, now.day,
                                                              now.hour, now.minute, now.second));
    job.file = platform::File::Open(job.path, platform::OpenMode::CreateAlways);
    if (!job.file.IsOpen()) {
        WriteLog("### Failed to create dump file", 2);
        return;
    }
    if (const std::optional<long> error = support::detail::WriteDumpContent(job.file, fault, now)) {
        const std::string message =
            "### MiniDumpWriteDump failed. Error: " + std::to_string(*error) + " ";
        WriteLog(message.c_str(), nullptr, nullptr, 0);
    }
    job.file.Close();
}

}  // namespace

namespace support {

void InstallCrashGuard() {
    platform::SetFaultReporter(&ReportFault);
    platform::InstallFaultHandlers();
}

}  // namespace support

std::string CKorvaneDumpCreater::DumpFileName(int year, int month, int day, int hour, int minute,
                                              int second) {
    char name[64];
    std::snprintf(name, sizeof name, "KRVANE_%04d%02d%02d_%02d%02d%02d.dmp", year, month, day, hour,
                  minute, second);
    return name;
}

void CKorvaneDumpCreater::CreateMiniDump(const FaultRecord& fault) {
    if (tlsInDumpRoutine)
        return;
    std::lock_guard<std::recursive_mutex> lock(DumpLock());
    DumpRoutineScope scope;
    DumpJob job;
    platform::RunGuarded(
        [&] { WriteMiniDump(fault, job); },
        [] { WriteLog("### Exception in CKorvaneDumpCreater::CreateMiniDump", 2); });
}

void CKorvaneDumpCreater::DeleteOldDumpFiles() {
    std::lock_guard<std::recursive_mutex> lock(DumpLock());
    DumpRoutineScope scope;
    std::string folder;  // outside the body, like everything the body allocates
    platform::RunGuarded(
        [&] {
            folder = InstallFolder();
            if (folder.empty())
                return;
            DumpList().clear();
            KORVANE_FAULT_POINT("DeleteOldDumpFiles");
            EnumFolder(DumpFolder(folder));
            DeleteLargeFiles();
        },
        [] {
            WriteLog("### Exception in CKorvaneDumpCreater::DeleteOldDumpFiles", 2);
            // The pass was cut short; the next one lists the folder afresh.
            DumpList().clear();
        });
}

void CKorvaneDumpCreater::EnumFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> lock(DumpLock());
    DumpRoutineScope scope;
    // Collected outside the list and added only when the listing completed.
    std::optional<std::vector<platform::DirEntry>> listing;
    std::vector<DumpListEntry> found;
    const bool completed = platform::RunGuarded(
        [&] {
            listing = platform::ListFolder(folder);
            if (!listing)
                return;
            KORVANE_FAULT_POINT("EnumFolder");
            for (const platform::DirEntry& entry : *listing) {
                if (!platform::EndsWithNoCase(entry.name, ".dmp"))
                    continue;
                DumpListEntry dump;
                dump.name = entry.name;
                dump.isDirectory = entry.isDirectory;
                dump.isSymlink = entry.isSymlink;
                dump.creationTimeNs = entry.changeTime * 1000000000LL + entry.changeTimeNs;
                dump.size = entry.size;
                found.push_back(std::move(dump));
            }
        },
        [] { WriteLog("### Exception in CKorvaneDumpCreater::EnumFolder", 2); });
    if (completed)
        DumpList().insert(DumpList().end(), found.begin(), found.end());
}

void CKorvaneDumpCreater::DeleteLargeFiles() {
    std::lock_guard<std::recursive_mutex> lock(DumpLock());
    const std::string folder = InstallFolder();
    if (folder.empty())
        return;
    std::vector<DumpListEntry>& list = DumpList();
    if (list.size() < 2)
        return;
    // The newest survives; among equal newest ones, the one listed last.
    std::size_t keep = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].creationTimeNs >= list[keep].creationTimeNs)
            keep = i;
    const std::string dumpFolder = DumpFolder(folder);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i == keep)
            continue;
        const std::string path = platform::JoinPath(dumpFolder, list[i].name);
        platform::SetAttributesNormal(path);  // clears read-only; leaves links alone
        if (!platform::RemoveFile(path))
            WriteLog("### Delete File Failed in DeleteLargeFiles", 2);
    }
    // Trimmed in one step, after the deletions.
    DumpListEntry kept = list[keep];
    list.assign(1, kept);
}
