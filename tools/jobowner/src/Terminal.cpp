/*
 * Reads input from the controlling terminal through /dev/tty rather than standard input, so
 * prompts still work when standard input is redirected. TtyHandle owns the descriptor and restores
 * any terminal settings it changed when it goes out of scope. ReadSecret switches to raw mode for
 * hidden, byte-by-byte password entry with its own line editing. AskLine reads an ordinary echoed
 * line. Both check a cancel callback between polls.
 */
#include "jobowner/Terminal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "jobowner/SilentCommand.h"

namespace jobowner {

namespace {
// This is the longest time a cancellation can go unnoticed while waiting for a key.
constexpr int kPollMs = 200;

class TtyHandle {
  public:
    // O_NOCTTY keeps this open from making the terminal the process's controlling terminal.
    TtyHandle() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TtyHandle() {
        // TCSAFLUSH also discards input typed but not yet read, so leftover keystrokes do not leak
        // into the shell.
        if (saved_)
            tcsetattr(fd_, TCSAFLUSH, &savedState_);
        if (fd_ >= 0)
            close(fd_);
    }
    TtyHandle(const TtyHandle&) = delete;
    TtyHandle& operator=(const TtyHandle&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // No echo, byte by byte, Ctrl-C read as a character (the caller handles it).
    bool Raw() {
        // The current settings are saved before any change, and saved_ is set only after the
        // change succeeds. So the destructor restores the terminal only when it was actually
        // altered.
        if (tcgetattr(fd_, &savedState_) != 0)
            return false;
        termios raw = savedState_;
        // Clearing ISIG makes Ctrl-C arrive as byte 0x03 instead of raising SIGINT.
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG);
        // With VMIN 1 and VTIME 0, each read returns as soon as one byte is available.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSAFLUSH, &raw) != 0)
            return false;
        saved_ = true;
        return true;
    }

    void Write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // On an error or a zero-byte write the rest of the text is dropped without reporting
            // it.
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // 1: a byte read, 0: end of input, -1: error, -2: cancelled.
    int ReadByte(char* out, const CancelFn& cancelled) {
        for (;;) {
            // Cancellation is checked before every poll, so it is seen within kPollMs.
            if (cancelled && cancelled())
                return -2;
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, kPollMs);
            // A signal interruption just loops again, which rechecks cancellation.
            if (ready < 0 && errno != EINTR)
                return -1;
            if (ready <= 0)
                continue;
            const ssize_t n = read(fd_, out, 1);
            // The descriptor is blocking, but EAGAIN is still treated as "try again".
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return n < 0 ? -1 : static_cast<int>(n);
        }
    }

  private:
    int fd_;
    bool saved_ = false;
    termios savedState_{};
};
}  // namespace

// The result holds the bytes typed up to Enter. It is empty-handed on a missing terminal, a read
// failure, cancellation, Ctrl-C, or Ctrl-D on an empty line. In each case the partial secret is
// wiped first.
std::optional<std::string> ReadSecret(const std::string& prompt, const CancelFn& cancelled,
                                      std::string* error) {
    TtyHandle tty;
    if (!tty.IsOpen() || !tty.Raw()) {
        if (error)
            *error =
                "no terminal to ask for the password (use --password-file or --password-stdin)";
        return std::nullopt;
    }
    tty.Write(prompt);
    std::string secret;
    secret.reserve(256);
    for (;;) {
        char c = 0;
        const int got = tty.ReadByte(&c, cancelled);
        if (got == 1 && (c == '\n' || c == '\r'))
            break;
        // Ctrl-D ends entry only on an empty line; otherwise it is ignored.
        const bool giveUp = got != 1 || c == 0x03 || (c == 0x04 && secret.empty());
        if (giveUp) {
            tty.Write("\n");
            Wipe(secret);
            if (error)
                *error = "password entry cancelled";
            return std::nullopt;
        }
        // Backspace removes trailing continuation bytes (10xxxxxx) and then the lead byte. For
        // example, "é" stored as C3 A9 is removed in one keypress.
        if (c == 0x7f || c == 0x08) {
            // Erase one whole UTF-8 character.
            while (!secret.empty() && (static_cast<unsigned char>(secret.back()) & 0xC0) == 0x80)
                secret.pop_back();
            if (!secret.empty())
                secret.pop_back();
        } else if (c == 0x15) {
            // Ctrl-U wipes everything typed so far. Capacity is reserved again so the next growth
            // follows the same path.
            Wipe(secret);
            secret.reserve(256);
        } else if (c != 0x04) {
            // The check runs one byte before the buffer is full. Capacity doubles, for example
            // from 256 to 512, and the old buffer is wiped.
            if (secret.size() + 1 >= secret.capacity()) {
                // Grow by hand so no unwiped copy is left behind.
                std::string bigger;
                bigger.reserve(secret.capacity() * 2);
                bigger = secret;
                Wipe(secret);
                secret.swap(bigger);
            }
            secret += c;
        }
    }
    tty.Write("\n");
    return secret;
}

// The terminal stays in normal line mode, so it echoes and edits the line itself, and bytes only
// arrive after Enter. The result is the line without its newline. There is no result on end of
// input, an error or cancellation.
std::optional<std::string> AskLine(const std::string& prompt, const CancelFn& cancelled) {
    TtyHandle tty;
    if (!tty.IsOpen())
        return std::nullopt;
    tty.Write(prompt);
    std::string line;
    for (;;) {
        char c = 0;
        const int got = tty.ReadByte(&c, cancelled);
        if (got != 1) {
            // Only a cancellation prints a newline, so that the next output starts on a fresh line
            // after the unanswered prompt.
            if (got == -2)
                tty.Write("\n");
            return std::nullopt;
        }
        if (c == '\n')
            return line;
        line += c;
    }
}

}  // namespace jobowner
