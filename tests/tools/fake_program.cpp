// A stand-in for KorvaneCrypt's silent mode. It writes its arguments, one a
// line, to $KORVANE_FAKE_RECORD, connects to the status pipe as the program
// does and sends the run of statuses named by $KORVANE_FAKE_SCRIPT:
//   success  19, then for each path 16 14 23 24 7, then 11
//   saveas   19 16 18; the answer's text is appended to the record file as
//            "answer:TEXT"; then 17 (empty answer) or 7, then 11
//   fail     19 16 13 11
//   refuse   16 28, and no 11
//   badstart 11 with value 0
//   die      19 16 14, then ends with code 3 and no 11
//   linger   as success, then stays (as the program does in its pause after
//            11) until the file $KORVANE_FAKE_RELEASE exists, and appends
//            "released" to the record file
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ipc/PipeClient.h"
#include "ipc/PipeMessage.h"

namespace {

ipc::CPipeClient* gClient = nullptr;

bool Send(int code, int value, const std::string& text) {
    ipc::PipeMessage record(ipc::kMessageStatus, code, value);
    record.SetText(text);
    return gClient->SendData(record);
}

std::vector<std::string> SplitPaths(const std::string& list) {
    std::vector<std::string> paths;
    std::string current;
    for (char c : list) {
        if (c == '|') {
            if (!current.empty())
                paths.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        paths.push_back(current);
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    const char* recordPath = std::getenv("KORVANE_FAKE_RECORD");
    const char* scriptName = std::getenv("KORVANE_FAKE_SCRIPT");
    const std::string script = scriptName ? scriptName : "success";
    if (recordPath) {
        std::ofstream out(recordPath);
        for (int i = 0; i < argc; ++i)
            out << argv[i] << "\n";
    }
    std::vector<std::string> paths;
    if (argc == 6 && argv[5][0] == '-')
        paths = SplitPaths(argv[5] + 1);

    ipc::CPipeClient client(ipc::kStatusPipeName, true);
    client.SetRetrySchedule(50, 100);
    gClient = &client;
    const std::string first = paths.empty() ? std::string() : paths[0];
    const std::string count = "Total files " + std::to_string(paths.size());

    if (script == "success" || script == "linger") {
        Send(19, 1, count);
        for (const auto& path : paths) {
            Send(16, 1, path);
            Send(14, 42, "Encrypting 42%");
            Send(23, 1, path);
            Send(24, 1, path);
            Send(7, 1, path);
        }
        Send(11, 1, "");
    } else if (script == "saveas") {
        Send(19, 1, count);
        Send(16, 1, first);
        const std::string taken = first + ".KRVN";
        Send(18, 1, taken);
        ipc::PipeMessage answer;
        const bool read = client.ReadData(&answer);
        if (recordPath) {
            std::ofstream out(recordPath, std::ios::app);
            out << (read ? "answer:" + answer.Text() : std::string("no answer")) << "\n";
        }
        Send(read && !answer.Text().empty() ? 7 : 17, 1, first);
        Send(11, 1, "");
    } else if (script == "fail") {
        Send(19, 1, count);
        Send(16, 1, first);
        Send(13, 1, first);
        Send(11, 1, "");
    } else if (script == "refuse") {
        Send(16, 1, first);
        Send(28, 1, first);
    } else if (script == "badstart") {
        Send(11, 0, "");
    } else if (script == "die") {
        Send(19, 1, count);
        Send(16, 1, first);
        Send(14, 10, "Encrypting 10%");
        client.Close();
        _exit(3);
    }
    client.Close();
    if (script == "linger") {
        const char* release = std::getenv("KORVANE_FAKE_RELEASE");
        // Bounded, so a failed test leaves no process behind for long.
        for (int i = 0; release && i < 600 && access(release, F_OK) != 0; ++i)
            usleep(100 * 1000);
        if (recordPath) {
            std::ofstream out(recordPath, std::ios::app);
            out << "released\n";
        }
    }
    return 0;
}
