// A container made or opened by this build's engine, from the command line,
// for the check that the Linux and Windows builds read each other's
// containers (interop_check.sh):
//   container_tool encrypt SOURCE CONTAINER PASSWORD
//     SOURCE's bytes in a new CONTAINER, stored under SOURCE's own name;
//   container_tool decrypt CONTAINER FOLDER PASSWORD
//     the file restored into FOLDER under its stored name.
// The exit code is the crypter's result (0 for success), or 2 for bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Crypter.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/PathText.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    if (args.size() != 4 || (args[0] != "encrypt" && args[0] != "decrypt")) {
        std::fprintf(stderr,
                     "usage: container_tool encrypt SOURCE CONTAINER PASSWORD\n"
                     "       container_tool decrypt CONTAINER FOLDER PASSWORD\n");
        return 2;
    }
    CKorvaneCrypter crypter;
    int code = 0;
    if (args[0] == "encrypt") {
        code = crypter.EncryptFile(args[1], platform::NamePart(args[1]), args[2], args[3], nullptr);
    } else {
        // The placement names a file in the folder; the stored name replaces it.
        code = crypter.DecryptFile(args[1], platform::JoinPath(args[2], "placement"), "", false,
                                   args[3], nullptr);
    }
    if (code != 0)
        std::fprintf(stderr, "container_tool %s: the crypter gave %d\n", args[0].c_str(), code);
    return code;
}
