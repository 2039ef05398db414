#pragma once
// The file layer's injected faults, shared between its source files.
#include <optional>
#include <string>

#include "platform/FaultInjection.h"

namespace platform::internal {

// True while tests make folder flushes fail (InjectFolderSyncFault).
bool FolderSyncFaultInjected();

// True while a fault is set or steps are recorded: only then does a step
// need to be looked at (and a read's or write's file named).
bool FileStepsWatched();
// Looks at a step about to be made on `path` (a rename's new path in
// `target`): records it while recording, and gives the error of a fault set
// for it. nullopt: the step goes ahead.
std::optional<FileError> InjectedFault(FileStep step, const std::string& path,
                                       const std::string& target = std::string());
// The same as this system's error code (errno on Linux); 0 when the step goes
// ahead. Cheap while nothing is watched.
int InjectedError(FileStep step, const std::string& path,
                  const std::string& target = std::string());
// This system's error code for `error`; each system's file layer gives it.
int SystemErrorOf(FileError error);

}  // namespace platform::internal
