#pragma once
// What korvane-job test and info print, and what they share: the format
// version in force, taken once per run, and the password rule of a check.
#include <string>
#include <string_view>
#include <vector>

#include "engine/Crypter.h"
#include "jobowner/JobOutcome.h"
#include "operations/ContainerTest.h"

namespace jobowner {

// The format version the program decrypts with: "DataEncVersion" under the
// product key its settings name (the program's folder is this one's).
FormatVersion VersionInForce();

// Empty when `password` could be a container's, else why not (empty, a zero
// character, more than 32 UTF-16 units).
std::string CheckContainerPassword(std::string_view password);

// test's output: a line (or a JSON object) per container as it is done, then
// the job's summary (or result line), with run's words for each failure.
class TestReport {
  public:
    explicit TestReport(bool json) : json_(json) {}
    // Takes `test` into `outcome` and prints it.
    void Item(const operations::ContainerTest& test, JobOutcome& outcome);
    void Result(const JobOutcome& outcome) const;

  private:
    bool json_;
    std::vector<std::string> restored_;  // by item: what a good container restores
    std::vector<std::string> details_;   // by item: why a failed one fails
};

// info's output for one path: readable lines, or one JSON object.
std::string InfoText(const operations::ContainerFacts& facts, FormatVersion inForce);
std::string InfoJson(const operations::ContainerFacts& facts, FormatVersion inForce);
// True when `facts` shows a container of this format whose trailer matches
// (and, when a password was given, whose password and stored name pass).
bool InfoGood(const operations::ContainerFacts& facts);

}  // namespace jobowner
