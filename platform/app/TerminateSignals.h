#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a terminal closed, Ctrl-C) are a quit. However many come, and
// however close together (a session's stop sends SIGTERM then SIGHUP, a closed terminal SIGHUP twice),
// they are one quit: the handler only records them, and the application loop quits at its next turn.
// The quit's own state decides, not their count: only once the quit has said it waits for a disk or a
// display that stopped answering (platform::quitWaitsForTheDisk, quitWaitsForTheDisplay) does a
// signal end the process at once, as a kill would; every store write is atomic, so each file is
// whole, old or new.
#include <csignal>

namespace platform {

// SIGPIPE ignored: a write to a closed socket or pipe (the display's, the log's) is an error that its
// caller sees, not a death.
void ignoreBrokenPipes();

// For the whole process: a signal during the launch is recorded and quits at the loop's first turn.
// One that was ignored when the program started (nohup, a script's background job) stays ignored.
// The three are unblocked (a launcher may have blocked them), and broken pipes are ignored.
void takeTerminateSignals();

// The last terminate signal recorded, 0 for none.
int terminateSignalReceived();
// The same, cleared: the next call answers only a signal recorded after this one.
int takeTerminateSignal();

// For the span of one run in a process that did not take them (tests): installs the handlers (not
// over an ignored signal) and clears what an earlier run recorded; the old handlers come back at its
// end. Does nothing where takeTerminateSignals() has taken them.
class TerminateSignalsScope {
public:
    TerminateSignalsScope();
    ~TerminateSignalsScope();
    TerminateSignalsScope(const TerminateSignalsScope&) = delete;
    TerminateSignalsScope& operator=(const TerminateSignalsScope&) = delete;

private:
    bool _installed = false;
    struct sigaction _old[3] {};  // SIGTERM, SIGINT, SIGHUP
};

}  // namespace platform
