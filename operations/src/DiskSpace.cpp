// Item sizes, free space on volumes and the temporary folder. Sizes are
// compared in whole MB (bytes shifted right by 20), each side rounded down.
#include <limits>

#include "operations/CryptDlg.h"
#include "operations/JobItems.h"
#include "platform/Env.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/Volumes.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

namespace {

using platform::JoinPath;
using platform::SystemTempFolder;

}  // namespace

// Opens the file for reading and reads its size. Only regular files are
// measured: opening a FIFO or a device for reading could block the job.
bool CKorvaneCryptDlg::QueryFileSize(const std::string& path, std::uint64_t& size,
                                     platform::SystemError& error) {
    const std::optional<platform::FileInfo> target = platform::TargetInfoOf(path, &error);
    if (!target)
        return false;
    if (!target->regular) {
        error = platform::SystemError::Of(platform::ErrorKind::Invalid);
        return false;
    }
    platform::File file = platform::File::Open(path, platform::OpenMode::Read, &error);
    if (!file.IsOpen())
        return false;
    const auto measured = file.Size();
    if (!measured) {
        error = file.LastError();
        return false;
    }
    size = *measured;
    return true;
}

CKorvaneCryptDlg::SizeQuery CKorvaneCryptDlg::MeasureSelected(const std::string& path) {
    return support::RunLogged(
        support::Trap::Exceptions,
        {.text = "### Exception in CKorvaneCryptDlg::GetSelectedFileSize", .level = 0},
        [&] {
            SizeQuery query;
            if (platform::IsDirectory(path)) {
                // A folder stands for the job's items.
                std::uint64_t total = 0;
                for (const std::string& item : job.jobItems) {
                    std::uint64_t itemSize = 0;
                    if (!QueryFileSize(item, itemSize, query.error)) {
                        WriteLog("### GetSelectedFileSize : Error in opening file " + path, 0);
                        TellSizeFailure(platform::SystemFailure("opening", item, query.error));
                        return query;
                    }
                    total += itemSize;
                }
                query.size = total;
                sizeFailure_.reset();
                query.ok = true;
                return query;
            }
            if (!QueryFileSize(path, query.size, query.error)) {
                WriteLog("### GetSelectedFileSize : Error in opening file " + path, 0);
                TellSizeFailure(platform::SystemFailure("opening", path, query.error));
                query.size = 0;
                return query;
            }
            sizeFailure_.reset();
            query.ok = true;
            return query;
        },
        [] { return SizeQuery{}; });
}

void CKorvaneCryptDlg::TellSizeFailure(platform::Failure why) {
    // A file that cannot be measured is measured again by the checks after
    // (the job's room, the item's room, its size): its reason is told once.
    const bool told = sizeFailure_ && sizeFailure_->Sentence() == why.Sentence();
    sizeFailure_ = std::move(why);
    if (!told)
        WriteLog(sizeFailure_->LogLine(), 2);
}

bool CKorvaneCryptDlg::GetSelectedFileSize(const std::string& path, std::uint64_t& size) {
    const SizeQuery query = MeasureSelected(path);
    if (query.ok)
        size = query.size;
    return query.ok;
}

bool CKorvaneCryptDlg::IsDriveHaveRequiredSpace(const std::string& drive, const std::string& path,
                                                std::uint64_t multiplier) {
    return support::RunLogged(
        support::Trap::Exceptions, {"### Exception in CKorvaneCryptDlg::IsDriveHaveRequiredSpace"},
        [&] {
            if (drive.empty() || !platform::PathExists(drive))
                return false;
            if (const auto freeBytes = volumes_->FreeBytes(drive))
                lastFreeBytes_ = *freeBytes;
            else
                WriteLog("### Failed in  GetDiskFreeSpaceEx", 2);

            std::uint64_t size = 0;
            if (!GetSelectedFileSize(path, size))
                size = 0;
            // Multiply before rounding down, in a width that cannot overflow.
            const unsigned __int128 requiredWide =
                (static_cast<unsigned __int128>(size) * multiplier) >> 20;
            const auto cap =
                static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
            const auto required =
                static_cast<std::int64_t>(requiredWide > cap ? cap : requiredWide);
            const auto freeMB = static_cast<std::int64_t>(lastFreeBytes_ >> 20);
            if (required < freeMB)
                return true;
            job.diskShortfallMB = required - freeMB;
            return false;
        },
        [] { return false; });
}

std::string CKorvaneCryptDlg::TemporaryRoomOf(const std::string& drive) {
    // The system volume's temporaries go to its temporary folder, which is
    // often a volume of its own (a tmpfs): its room is what counts.
    if (drive != volumes_->VolumeOf(platform::SystemRoot()))
        return drive;
    const std::string tempVolume = volumes_->VolumeOf(SystemTempFolder());
    return tempVolume.empty() ? drive : tempVolume;
}

std::string CKorvaneCryptDlg::GetDefaultDrive(const std::string& path) {
    return support::RunLogged(
        support::Trap::Exceptions, {"### Exception in CKorvaneCryptDlg::GetDefaultDrive"},
        [&]() -> std::string {
            if (path.empty())
                return {};
            return volumes_->VolumeOf(path);
        },
        [] { return std::string(); });
}

void CKorvaneCryptDlg::GetAllSystemDrive() {
    job.fixedDrives.clear();
    support::RunLogged(support::Trap::Exceptions, {">>> Exception in GetAllSystemDrive"}, [&] {
        for (const platform::Volume& v : volumes_->List()) {
            if (v.fixedDisk)
                job.fixedDrives.push_back(v.mountPoint);
        }
    });
}

bool CKorvaneCryptDlg::IsSizeForTempAvble() {
    return support::RunLogged(
        support::Trap::Exceptions, {">>> Exception in IsSizeForTempAvble"},
        [&] {
            if (job.jobItems.empty() || job.fixedDrives.empty())
                return false;
            for (const std::string& item : job.jobItems) {
                bool fits = false;
                for (const std::string& drive : job.fixedDrives) {
                    if (IsDriveHaveRequiredSpace(drive, item, 1)) {
                        fits = true;
                        break;
                    }
                }
                if (!fits)
                    return false;
            }
            return true;
        },
        [] { return false; });
}

bool CKorvaneCryptDlg::GetSystemTempPath(const std::string& path, std::string& folder) {
    return ChooseTemporaryFolder(path, folder, nullptr);
}

bool CKorvaneCryptDlg::ChooseTemporaryFolder(const std::string& path, std::string& folder,
                                             platform::Folder* held) {
    bool found = false;
    support::RunLogged(support::Trap::Exceptions, {">>> Exception in GetSystemTempPath"}, [&] {
        std::string chosen;
        for (const std::string& drive : job.fixedDrives) {
            if (!platform::PathExists(drive))
                continue;
            chosen = drive;
            if (IsDriveHaveRequiredSpace(TemporaryRoomOf(drive), path, 1)) {
                found = true;
                break;
            }
        }
        const std::string userTemp = SystemTempFolder();
        // Without any volume to try, the system volume's folder is used.
        const std::string systemVolume = volumes_->VolumeOf(platform::SystemRoot());
        folder = userTemp;
        if (!chosen.empty() && chosen != systemVolume) {
            // <volume>/Temp holds plaintext temporaries: it is used only when
            // it is a real folder of this user or the administrator that
            // nobody else may write, or a sticky one; created private when
            // missing.
            const std::string candidate = JoinPath(chosen, "Temp");
            if (!platform::PathExists(candidate))
                platform::CreateFolder(candidate, platform::Permissions::PrivateFolder());
            platform::Failure why;
            platform::Folder volumeTemp = platform::Folder::OpenNoFollow(candidate, &why);
            const std::optional<std::string> unsafe =
                volumeTemp.IsOpen() ? volumeTemp.UnsafeForTemporaries() : why.Reason();
            if (!unsafe) {
                folder = candidate;
                if (held != nullptr)
                    *held = std::move(volumeTemp);
                return;
            }
            WriteLog(">>> " + candidate + " is not used for temporaries (" + *unsafe + "); using " +
                         userTemp,
                     2);
        }
        if (held != nullptr)
            *held = platform::Folder::OpenResolved(userTemp);
    });
    return found;
}

int CKorvaneCryptDlg::CheckItemSize(const std::string& path) {
    const SizeQuery query = MeasureSelected(path);
    return JudgeItemSize(query.ok ? std::optional(query.size) : std::nullopt, query.error,
                         itemSizeLimit_);
}

void CKorvaneCryptDlg::ShowLowDiskSpaceMessage() {
    const std::string shortfall = "( " + std::to_string(job.diskShortfallMB) + " MB )";
    if (!Silent()) {
        view_->ShowMessage(ViewMessage::Plain, GetAppString("IDS_DATA_CRYPT_LOW_DISK_SPACE1") +
                                                   " " + shortfall + "." +
                                                   GetAppString("IDS_DATA_CRYPT_LOW_DISK_SPACE2"));
        return;
    }
    job.jobRefused = true;
    SendMessage2UI(shortfall, StatusCode::LowDiskSpace, 1);
}

bool CKorvaneCryptDlg::JobHasRoom() {
    // A shortfall is reported only when this check found one.
    job.diskShortfallMB = 0;
    GetAllSystemDrive();
    const std::string jobDrive = GetDefaultDrive(job.jobPath);
    if (jobDrive.empty()) {
        // Nothing can be said about the room on a volume that is not known;
        // each item on it fails with its own log line.
        WriteLog("### No known volume holds %s", job.jobPath.c_str(), nullptr, 0);
        return true;
    }
    job.fixedDrives.push_back(jobDrive);
    if (IsDriveHaveRequiredSpace(jobDrive, job.jobPath, 1) && IsSizeForTempAvble())
        return true;
    ShowLowDiskSpaceMessage();
    return false;
}

}  // namespace operations
