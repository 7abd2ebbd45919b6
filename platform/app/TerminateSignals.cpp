#include "platform/app/TerminateSignals.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include "platform/foundation/Quit.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};  // as TerminateSignalsScope::_old

std::atomic<int> gReceived{0};  // lock-free: set by the handler
static_assert(std::atomic<int>::is_always_lock_free);
bool gTakenForTheProcess = false;

void onTerminateSignal(int signal) {
    if (quitWaitsForTheDisk() || quitWaitsForTheDisplay()) {
        // The quit said it waits on a disk or a display that stopped answering, and that a signal
        // ends it now.
        struct sigaction fatal {};
        fatal.sa_handler = SIG_DFL;
        sigemptyset(&fatal.sa_mask);
        sigaction(signal, &fatal, nullptr);
        raise(signal);  // delivered as this handler returns
        return;
    }
    gReceived = signal;
}

struct sigaction handlerAction() {
    struct sigaction sa {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    return sa;
}

// Takes `signal` unless it is ignored (nohup, a script's background job): whoever started the game
// meant it not to end at that one. `old` gets what was there.
void takeUnlessIgnored(int signal, struct sigaction* old) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    if (old) *old = now;
    if (now.sa_handler == SIG_IGN) return;
    const struct sigaction sa = handlerAction();
    sigaction(signal, &sa, nullptr);
}

}  // namespace

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void takeTerminateSignals() {
    for (int s : kSignals) takeUnlessIgnored(s, nullptr);
    sigset_t terminate;
    sigemptyset(&terminate);
    for (int s : kSignals) sigaddset(&terminate, s);
    pthread_sigmask(SIG_UNBLOCK, &terminate, nullptr);
    ignoreBrokenPipes();
    gTakenForTheProcess = true;
}

int terminateSignalReceived() { return gReceived.load(); }

int takeTerminateSignal() { return gReceived.exchange(0); }

TerminateSignalsScope::TerminateSignalsScope() {
    if (gTakenForTheProcess) return;
    _installed = true;
    gReceived = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) takeUnlessIgnored(kSignals[i], &_old[i]);
}

TerminateSignalsScope::~TerminateSignalsScope() {
    if (!_installed) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &_old[i], nullptr);
    gReceived = 0;  // a signal belongs to the run it ended
}

}  // namespace platform
