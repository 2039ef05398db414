/*
 * Asks the running program to open one path for encryption or decryption, and turns the delivery
 * result into the exit code through ReportRequest.
 */
#include "ipc/PipeMessage.h"
#include "jobowner/Commands.h"
#include "jobowner/Options.h"
#include "jobowner/Paths.h"
#include "jobowner/Requests.h"
#include "jobowner/Usage.h"
#include "support/JobVocabulary.h"

namespace jobowner {

int OpenCommand(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kOpenOptions, &o); !problem.empty())
        return UsageError(problem, kExitUsage);
    if (!o.operation)
        return UsageError("open needs --encrypt or --decrypt", kExitUsage);
    if (o.paths.size() != 1)
        return UsageError("open takes one path", kExitUsage);
    const int operation =
        *o.operation == Operation::Encrypt ? support::kRequestEncrypt : support::kRequestDecrypt;
    // The path is made absolute against this process's working directory before it is sent, and
    // the operation travels as the request's number.
    return ReportRequest("open", SendRequest(ipc::kMessageOpenPath, operation,
                                             AbsolutePath(o.paths[0]), true, o.timeoutSeconds));
}

}  // namespace jobowner
