#pragma once
// Fault injection for tests: any one step of the file layer made to fail with
// a chosen error, by the kind of step and optionally by the name it concerns,
// as a disk, a volume or a folder's permissions would make it fail.
// Process-wide. The steps can also be recorded, so a test can list every step
// an operation takes and then make each of them fail in turn.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The steps of the file layer a fault can hit.
enum class FileStep {
    OpenFolder,   // a folder reached (Folder::OpenNoFollow, Folder::OpenResolved)
    Create,       // a new file made (Folder::Create, File::Open with a creating mode)
    Open,         // an existing file opened (Folder::Open, File::Open)
    Read,         // File::Read
    Write,        // File::Write
    Flush,        // a file's data flushed to storage (File::Sync)
    FlushFolder,  // a folder's entries flushed (Folder::Sync, SyncParentFolder)
    Rename,       // Folder::RenameNoReplace / RenameReplace and their path forms
    Remove,       // Folder::RemoveIfSame, RemoveFileIfSame, RemoveFile
};

// The errors a step can be given. Each system's layer fails the step with its
// own code of it (on Linux EACCES, EROFS, ENOSPC, EIO), so the reason a
// person reads is the system's own.
enum class FileError {
    AccessDenied,
    ReadOnlyVolume,
    NoSpace,
    DeviceError,
};

struct FileFault {
    FileStep step = FileStep::Open;
    FileError error = FileError::DeviceError;
    // Only steps on this name: the last component of the path, or the whole
    // path (for a rename, of either side; for a read, a write or a flush, of
    // the file's path at that moment). Empty: every step of its kind.
    std::string name;
    // So many matching steps succeed first; every one after that fails.
    std::size_t after = 0;
};

// Adds a fault; every fault added holds until ClearFileFaults.
void InjectFileFault(const FileFault& fault);
void ClearFileFaults();

// The system's own words for `error` ("Permission denied").
std::string FileErrorText(FileError error);

// One step as the file layer made it.
struct FileStepCall {
    FileStep step = FileStep::Open;
    std::string path;     // the file or folder (a read, write or flush: the file's path then)
    std::string target;   // a rename's new path; empty otherwise
    bool failed = false;  // an injected fault failed it
};

// Starts recording, the record emptied (true), or stops it (false).
void RecordFileSteps(bool on);
// The steps made since recording started, in order, from every thread.
std::vector<FileStepCall> RecordedFileSteps();

}  // namespace platform
