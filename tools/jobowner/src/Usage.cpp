/*
 * Holds korvane-job's usage text and the one helper that reports a misuse with it. UsageError
 * writes its message and then the whole text to standard error, and hands back the exit code it
 * was given, so each command can end with return UsageError(...). The caller chooses that code:
 * run, listen and test answer bad arguments with the refusal code, while open, stop, pause and
 * resume use the usage code, as the text's exit code section describes.
 */
#include "jobowner/Usage.h"

#include <iostream>

namespace jobowner {

// Printed whole both for --help and after every usage error, so this is where users see each
// command's options and exit codes; a changed option or exit code only reaches them once it is
// written here too.
const char* const kUsage =
    "usage:\n"
    "  korvane-job run --encrypt|--decrypt [--keep-original|--delete-original]\n"
    "                  [--password-file FILE | --password-stdin] [--program PATH]\n"
    "                  [--json | --quiet] [--verbose] [--save-as PATH | --decline]\n"
    "                  PATH...\n"
    "  korvane-job listen [--json | --quiet] [--verbose] [--save-as PATH | --decline]\n"
    "  korvane-job open --encrypt|--decrypt [--timeout SECONDS] PATH\n"
    "  korvane-job stop [--no-status]\n"
    "  korvane-job pause|resume [--timeout SECONDS]\n"
    "  korvane-job --help | --version\n"
    "\n"
    "run      serves the status pipe, starts KorvaneCrypt silently on up to 7 paths\n"
    "         and prints every status it reports, then a summary that names the\n"
    "         file each item became. --keep-original and --delete-original concern\n"
    "         encryption: the original is kept unless --delete-original is given.\n"
    "         Decryption always removes the container once the restored file is\n"
    "         in place. The password comes from FILE (first\n"
    "         line), from standard input (first line) or from a prompt on the\n"
    "         terminal; never from the arguments. --program names the program\n"
    "         (default: KorvaneCrypt beside korvane-job).\n"
    "         On a terminal each item shows one live progress line (percentage,\n"
    "         bytes, rate, time left); otherwise every status is a line.\n"
    "         run returns as soon as the job has ended (status 11); the program\n"
    "         itself may still be running for less than a second.\n"
    "listen   serves the status pipe for a job started elsewhere, until it ends.\n"
    "--verbose (-v) also prints, under each failed item, the program's log lines\n"
    "         for it (Log/KRVANECRYPTUTILITY.LOG in the program's folder, or the\n"
    "         user's own ~/.local/state/korvane/ log when they cannot write that).\n"
    "--quiet  (-q) prints only the summary and the errors.\n"
    "--json   one JSON object a line: {\"status\":N,\"name\":..,\"value\":N,\"text\":..}\n"
    "         (with \"item\":PATH for the statuses of an item),\n"
    "         {\"save_as\":TAKEN,\"answer\":PATH} and a final {\"result\":..} line.\n"
    "save-as  when an output name is taken: --save-as FOLDER answers every request\n"
    "         with FOLDER/<name>; --save-as FILE answers the first request with FILE\n"
    "         and declines later ones; a target that exists is declined; --decline\n"
    "         declines all; otherwise the terminal asks (declined without one).\n"
    "open     asks the running program to open PATH for encryption or decryption.\n"
    "stop     stops the running job; --no-status: the program sends no further\n"
    "         statuses. pause, resume: pause or resume the running job.\n"
    "\n"
    "Ctrl-C during run asks the program to stop the job; a second Ctrl-C ends it.\n"
    "\n"
    "exit codes of run and listen: 0 every item succeeded; 1 an item failed, the job\n"
    "had no item, or it ended without reporting its end; 2 the job was refused (by\n"
    "the program, or here before it started: bad arguments, password or path).\n"
    "exit codes of open, stop, pause, resume: 0 done; 1 the program could not be\n"
    "reached or did not answer in time; 2 bad arguments.\n";

int UsageError(const std::string& message, int code) {
    // The message comes first, and a blank line sets it apart from the text; std::cerr is
    // unbuffered, so nothing needs flushing.
    std::cerr << "korvane-job: " << message << "\n\n" << kUsage;
    return code;
}

}  // namespace jobowner
