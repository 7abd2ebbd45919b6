// The test script's stops: every binary runs under a finite CPU-time limit, and a binary that spins or
// blocks is stopped with a line that says which stop ended it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

struct Case {
    const char* name;
    const char* cpuSeconds;
    const char* wallSeconds;
    const char* command;  // run by /bin/sh
    const char* rc;
    const char* line;     // in the binary's log
};

std::string runBinary(const testsupport::TempDir& logs, const Case& c) {
    const std::string script = std::string(BRONDIX_SOURCE_DIR) + "/tests/support/run_binary.sh";
    const std::string command = "'" + script + "' '" + logs.path() + "' " + c.name + " " + c.cpuSeconds + " " +
                                c.wallSeconds + " /bin/sh -c '" + c.command + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testsupport::readFile(logs.file(std::string(c.name) + ".log"));
}

}  // namespace

TEST(TestRunnerStopsTest, EachStopEndsTheBinaryAndSaysSo) {
    const Case cases[] = {
        // What the binary runs under: the soft limit, and the hard one a minute later.
        {"limits", "7", "600", "echo soft=$(ulimit -S -t) hard=$(ulimit -H -t)", "0", "soft=7 hard=67"},
        {"spins", "1", "600", "while :; do :; done", "152", "spins: stopped after 1 s of CPU time"},
        {"blocks", "600", "1", "sleep 600", "124", "blocks: stopped after 1 s of wall time"},
        {"fails", "600", "600", "exit 3", "3", "fails (whole): exit status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir logs;
        const std::string log = runBinary(logs, c);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(testsupport::readFile(logs.file(std::string(c.name) + ".rc")), std::string(c.rc) + "\n");
    }
}
