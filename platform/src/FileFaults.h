#pragma once
// The file layer's injected faults, shared between its source files.

namespace platform::internal {

// True while tests make folder flushes fail (InjectFolderSyncFault).
bool FolderSyncFaultInjected();

}  // namespace platform::internal
