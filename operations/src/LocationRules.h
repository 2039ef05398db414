#pragma once
// The reserved-location and protected-file rules as pure text rules over the
// job's captured environment folders: no logging, no job, so a table of
// paths can check them (PathRules.cpp wraps them for the job).
#include <string>

#include "operations/JobState.h"
#include "platform/Volumes.h"

namespace operations::detail {

// True when the path lies in a reserved location: the environment folders
// and the system drive's root and "System Volume Information" (first match
// wins, case-sensitive containment), then this system's own places.
bool IsReservedLocation(const std::string& path, const SystemLocations& locations,
                        platform::IVolumeProvider& volumes);

// True when the path is one of the system drive's protected files, or one of
// this system's own (`swapsFile`: see IsSystemProtectedFile).
bool IsProtectedSystemFile(const std::string& path, const std::string& systemDrive,
                           const std::string& swapsFile);

}  // namespace operations::detail
