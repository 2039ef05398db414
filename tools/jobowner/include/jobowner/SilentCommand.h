#pragma once
// The silent command line of the program. The program joins its arguments by
// blanks and splits them at "-": mode, operation, password, original-file
// action, then the paths joined by "|". Anything that grammar would carry
// wrongly is refused here instead of starting a job on the wrong input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jobowner {

enum class Operation { Encrypt, Decrypt };
enum class OriginalAction { Keep, Delete };

// The program holds seven paths and passwords of up to 32 UTF-16 units.
inline constexpr std::size_t kMaxJobPaths = 7;
inline constexpr std::size_t kMaxPasswordUnits = 32;

// Empty when the password can travel on the command line, else why not.
std::string CheckPassword(std::string_view password);
// Empty when the (absolute) paths can travel on the command line, else why not.
std::string CheckPaths(const std::vector<std::string>& paths);

// argv for execv: program, "-NOGUI", "-ENC"/"-DEC", "-" + password,
// "-KEEPORIGINAL"/"-DELETEORIGINAL", "-" + paths joined by "|".
// False (and *error) when the password or the paths are refused.
bool BuildSilentArguments(const std::string& program, Operation operation,
                          std::string_view password, OriginalAction action,
                          const std::vector<std::string>& paths, std::vector<std::string>* argv,
                          std::string* error);

// Overwrites the characters before releasing them.
void Wipe(std::string& secret);

}  // namespace jobowner
