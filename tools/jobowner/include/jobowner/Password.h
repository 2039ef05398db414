#pragma once
// The job's password: from a file, from standard input or from a prompt on the
// terminal (twice for encryption), never from the arguments. The file must be
// a regular file named directly (not through a symbolic link); one that group
// or others may read is used with a warning on standard error.
#include <optional>
#include <string>

#include "jobowner/Options.h"

namespace jobowner {

// nullopt (and *error) when it cannot be had. The caller wipes the result.
std::optional<std::string> ObtainPassword(const Options& options, std::string* error);

}  // namespace jobowner
