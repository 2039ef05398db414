#pragma once
#include <string>

namespace jobowner {

// An absolute, normalised path without a trailing "/". A missing path is still
// made absolute: the program reports it for itself.
std::string AbsolutePath(const std::string& path);

// The folder korvane-job runs from; empty when it cannot be told.
std::string OwnFolder();

}  // namespace jobowner
