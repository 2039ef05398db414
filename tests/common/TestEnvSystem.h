#pragma once
// Inside the test support: what a sandbox does differently per system.
#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"

namespace testenv::detail {

// A new folder of this process's own for a sandbox.
std::string MakeSandboxRoot();
// The variables a sandbox sets beside KORVANE_PROGRAM_DIR: where the
// registry, the pipes and temporary files go.
std::vector<std::pair<std::string, std::string>> SandboxVariables(const Sandbox& sandbox);
// Removes what the sandbox left outside its folder (after its variables are
// restored).
void ReleaseSandbox(const Sandbox& sandbox);

}  // namespace testenv::detail
