#include "jobowner/Password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

#include "jobowner/Messages.h"
#include "jobowner/Signals.h"
#include "jobowner/SilentCommand.h"
#include "jobowner/Terminal.h"
#include "platform/File.h"

namespace jobowner {

// The first line of a descriptor or file, read byte by byte into one buffer
// so no unwiped copy is left.
namespace {

bool ReadFirstLine(platform::File* file, int fd, std::string* out) {
    out->clear();
    out->reserve(256);
    for (;;) {
        char c;
        long long n;
        if (file) {
            n = file->Read(&c, 1);
        } else {
            do {
                n = read(fd, &c, 1);
            } while (n < 0 && errno == EINTR);
        }
        if (n < 0)
            return false;
        if (n == 0 || c == '\n')
            break;
        if (out->size() >= 255) {
            // Far beyond any usable password: refuse without growing the buffer.
            Wipe(*out);
            out->assign(255, 'x');
            return true;
        }
        *out += c;
    }
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    return true;
}

// The password file: a regular file reached without following a link at its
// name, opened without waiting (a FIFO or device put there would otherwise
// hold the job, or hand it someone else's password). Closed, with *why, when
// it may not be read.
platform::File OpenPasswordFile(const std::string& path, std::string* why) {
    platform::SystemError code;
    platform::File file = platform::File::Open(path, platform::OpenMode::ReadNoFollow, &code);
    if (!file.IsOpen()) {
        *why = code.Is(platform::ErrorKind::Link) ? "it is a symbolic link"
               : code.Is(platform::ErrorKind::Invalid)
                   ? "it is not a regular file (a password from a pipe goes "
                     "through --password-stdin)"
               : code ? code.Text()
                      : platform::SystemError::Of(platform::ErrorKind::Io).Text();
        return file;
    }
    const std::optional<platform::FileInfo> info = file.Info();
    if (info && info->permissions.OthersMayRead()) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", info->permissions.Bits() & 07777u);
        Complain("warning: the password file " + path + " can be read by other users (mode " +
                 mode + "); make it private with chmod 600");
    }
    return file;
}

}  // namespace

std::optional<std::string> ObtainPassword(const Options& o, std::string* error) {
    std::string password;
    if (!o.passwordFile.empty()) {
        std::string why;
        platform::File file = OpenPasswordFile(o.passwordFile, &why);
        if (file.IsOpen() && !ReadFirstLine(&file, -1, &password)) {
            why = file.LastError() ? file.LastError().Text()
                                   : platform::SystemError::Of(platform::ErrorKind::Io).Text();
            Wipe(password);
        }
        if (!why.empty()) {
            *error = "cannot read the password file " + o.passwordFile + ": " + why;
            return std::nullopt;
        }
        return password;
    }
    if (o.passwordStdin) {
        if (!ReadFirstLine(nullptr, STDIN_FILENO, &password)) {
            *error = "cannot read the password from standard input";
            return std::nullopt;
        }
        return password;
    }
    auto first = ReadSecret("Password: ", StopSignalPending, error);
    if (!first)
        return std::nullopt;
    if (*o.operation == Operation::Decrypt)
        return first;
    auto second = ReadSecret("Password again: ", StopSignalPending, error);
    if (!second) {
        Wipe(*first);
        return std::nullopt;
    }
    const bool same = *first == *second;
    Wipe(*second);
    if (!same) {
        Wipe(*first);
        *error = "the passwords do not match";
        return std::nullopt;
    }
    return first;
}

}  // namespace jobowner
