#pragma once
// Why an item failed, in words, from the statuses the job sent for it.
#include <string>

#include "jobowner/JobOutcome.h"

namespace jobowner {

// "the password does not match the container", "the integrity checksum could
// not be added: ..."; empty for an item that did not fail. `programLog`: a
// program's log of the job is there for --verbose to show (not so for a
// test, which writes none).
std::string FailureReason(const JobOutcome::Item& item, bool programLog = true);

// Why the job was refused (status 28, 31 or a refused start).
std::string RefusalReason(int code, const std::string& text);

}  // namespace jobowner
