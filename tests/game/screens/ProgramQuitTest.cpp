// The program ended as a player's session ends it, from outside: however many signals one quit is
// delivered as, a terminal closed under it, its output's reader gone, a signal before its loop runs.
// Each ends with status 0, the crash marker removed and the session saved. And one game at a time
// on a documents folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/screens/ProgramRun.h"
#include "platform/foundation/PropertyList.h"
#include "support/TestSupport.h"

extern char** environ;

#ifdef BRONDIX_BINARY
namespace {

constexpr double kQuitPatience = 60;  // seconds of real time: only ends a hang

bool quitWithin(double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The environment of a run of the game: this one's, less the test runner's, on its own documents
// folder, headless, running until it is ended (extra: more "NAME=value", or "-NAME" for a variable left
// out).
std::vector<std::string> quitEnvironment(const std::string& documents, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, "BRONDIX_DOCUMENTS=", 18) != 0 &&
            std::strncmp(*e, "BRONDIX_FRAMES=", 15) != 0)
            env.push_back(*e);
    env.push_back("BRONDIX_DOCUMENTS=" + documents);
    env.push_back("BRONDIX_HEADLESS=1");
    env.push_back("BRONDIX_UNSEEN_FRAMES=skip");
    for (const std::string& e : extra) {
        if (e[0] != '-') {
            env.push_back(e);
            continue;
        }
        const std::string name = e.substr(1) + "=";
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; }),
                  env.end());
    }
    return env;
}

// The game started as a child of this process, its output (both streams) to `out`.
class GameProcess {
public:
    // `blocked`: signals blocked at its exec; `ignored`: signals ignored at its exec (as nohup does).
    GameProcess(const std::string& documents, int out, const std::vector<std::string>& extra = {},
         const sigset_t* blocked = nullptr, const std::vector<int>& ignored = {}) {
        std::vector<std::string> env = quitEnvironment(documents, extra);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = BRONDIX_BINARY;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (blocked) {
            posix_spawnattr_setsigmask(&attributes, blocked);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        // An ignored disposition is inherited across the exec: this process ignores them for the spawn.
        std::vector<struct sigaction> before(ignored.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &ignore, &before[i]);
        if (posix_spawn(&_pid, program.c_str(), &actions, &attributes, argv, envp.data()) != 0) _pid = -1;
        for (size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &before[i], nullptr);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GameProcess() {
        if (_pid > 0 && !_status) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    pid_t pid() const { return _pid; }
    // The wait status once it has ended within `seconds`; else it is killed and there is none.
    std::optional<int> end(double seconds = kQuitPatience) {
        if (_pid <= 0) return std::nullopt;
        int status = 0;
        if (quitWithin(seconds, [&] { return waitpid(_pid, &status, WNOHANG) == _pid; })) {
            _status = status;
        } else {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
        return _status;
    }

private:
    pid_t _pid = -1;
    std::optional<int> _status;
};

std::string describeEnd(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFSIGNALED(*status)) return std::string("ended by ") + strsignal(WTERMSIG(*status));
    return "status " + std::to_string(WEXITSTATUS(*status));
}

bool endedWithZero(std::optional<int> status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

const char* const kLaunchedLine = "brondix: headless, runs until SIGINT/SIGTERM";

// The folder after a quit: the marker gone and the session's store written (its start counted).
void expectSessionSaved(const std::string& documents, const std::string& log) {
    EXPECT_FALSE(std::filesystem::exists(documents + "/running.dat")) << "the crash marker was left\n" << log;
    const auto store = platform::readPlistDictFile(documents + "/gamedata.plist");
    ASSERT_TRUE(store) << "no store written\n" << log;
    EXPECT_EQ((*store)["StatisticsGameStartCountOverall"].intValue(), 1) << log;
}

// One quit delivered as two signals, as sessions deliver it: a desktop session's stop (SIGTERM, then
// SIGHUP a millisecond later), the same signal twice, Ctrl-C passed on again by a wrapper. Each is
// one quit: the game saves and ends with status 0.
TEST(ProgramQuit, TwoSignalsAreOneQuit) {
    struct Case {
        int first, second;
    } cases[] = {{SIGTERM, SIGHUP}, {SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}, {SIGINT, SIGINT}};
    programrun::sideBySide(std::size(cases), [&](size_t i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second) + " 1 ms later");
        testsupport::TempDir documents, out;
        const std::string log = out.file("log.txt");
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        GameProcess game(documents.path(), fd);
        close(fd);
        ASSERT_GT(game.pid(), 0);
        ASSERT_TRUE(quitWithin(kQuitPatience, [&] { return testsupport::readFile(log).find(kLaunchedLine) != std::string::npos; }))
            << testsupport::readFile(log);
        kill(game.pid(), c.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(game.pid(), c.second);
        const std::optional<int> status = game.end();
        EXPECT_TRUE(endedWithZero(status)) << describeEnd(status) << "\n" << testsupport::readFile(log);
        expectSessionSaved(documents.path(), testsupport::readFile(log));
    });
}

// A terminal closed under the game: the game runs in an interactive shell on a terminal whose other
// end is closed. The shell passes the hangup on to the game, and the kernel sends its own when the
// shell ends: two SIGHUPs, one quit. This process takes the orphaned game as its child to see how it
// ended.
TEST(ProgramQuit, ATerminalClosedUnderTheGameIsOneQuit) {
    testsupport::TempDir documents, out;
    const std::string log = out.file("log.txt"), pidFile = out.file("pid");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A session's leader opening a terminal makes it the session's own.
    posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string shell = "/bin/bash", norc = "--norc", noprofile = "--noprofile", interactive = "-i";
    char* argv[] = {shell.data(), norc.data(), noprofile.data(), interactive.data(), nullptr};
    pid_t bash = -1;
    const int spawned = posix_spawn(&bash, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    // The shell's prompts and echo are read and dropped, so it never waits on a full terminal.
    std::atomic<bool> closing{false};
    std::thread reader([&] {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        while (!closing && poll(&p, 1, 20) >= 0)
            if (p.revents && read(master, buffer, sizeof buffer) <= 0) break;
    });
    // The game as the shell's job, under the shell that noted its process number.
    std::string script = "echo $$ >" + programrun::shellQuote(pidFile) + "\nexec env -i";
    for (const std::string& e : quitEnvironment(documents.path())) script += " " + programrun::shellQuote(e);
    testsupport::writeFile(out.file("game.sh"), script + " " + programrun::shellQuote(BRONDIX_BINARY) + "\n");
    const std::string command =
        "sh " + programrun::shellQuote(out.file("game.sh")) + " >" + programrun::shellQuote(log) + " 2>&1\n";
    ASSERT_EQ(write(master, command.data(), command.size()), ssize_t(command.size()));
    const bool launched =
        quitWithin(kQuitPatience, [&] { return testsupport::readFile(log).find(kLaunchedLine) != std::string::npos; });
    const pid_t game = std::atoi(testsupport::readFile(pidFile).c_str());
    closing = true;
    reader.join();
    close(master);
    int shellStatus = 0, status = 0;
    waitpid(bash, &shellStatus, 0);
    const bool ended = game > 0 && quitWithin(kQuitPatience, [&] { return waitpid(game, &status, WNOHANG) == game; });
    if (game > 0 && !ended) {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(launched) << testsupport::readFile(log);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << describeEnd(ended ? std::optional<int>(status) : std::nullopt) << "\n" << testsupport::readFile(log);
    expectSessionSaved(documents.path(), testsupport::readFile(log));
}

// The game's output goes to a socket whose reader goes away after the first line (a pipe's would do
// the same, or a display's connection that its server closed): the lines that follow fail, and the
// game goes on, to quit at a signal.
TEST(ProgramQuit, AWriteToAClosedSocketIsNoDeath) {
    testsupport::TempDir documents;
    int output[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output), 0);
    GameProcess game(documents.path(), output[1]);
    close(output[1]);
    ASSERT_GT(game.pid(), 0);
    std::string said;
    ASSERT_TRUE(quitWithin(kQuitPatience, [&] {
        char buffer[4096];
        pollfd p{output[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            const ssize_t n = read(output[0], buffer, sizeof buffer);
            if (n > 0) said.append(buffer, size_t(n));
        }
        return said.find('\n') != std::string::npos;
    })) << said;
    close(output[0]);
    // Its launch goes on, saying more (its crash marker is made on the way), unless a line ended it.
    quitWithin(kQuitPatience, [&] {
        siginfo_t info{};
        return std::filesystem::exists(documents.file("running.dat")) ||
               (waitid(P_PID, id_t(game.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0);
    });
    kill(game.pid(), SIGTERM);
    const std::optional<int> ended = game.end();
    EXPECT_TRUE(endedWithZero(ended)) << describeEnd(ended) << "\n" << said;
    expectSessionSaved(documents.path(), said);
}

// A signal that comes during the launch, before the loop runs (here one the launcher held back until
// the game takes it): the launch comes to its end and the game quits as at any signal.
TEST(ProgramQuit, ASignalDuringTheLaunchQuitsThroughTheSamePath) {
    testsupport::TempDir documents, out;
    const std::string log = out.file("log.txt");
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    GameProcess game(documents.path(), fd, {}, &held);
    close(fd);
    ASSERT_GT(game.pid(), 0);
    kill(game.pid(), SIGTERM);
    const std::optional<int> status = game.end();
    const std::string text = testsupport::readFile(log);
    EXPECT_TRUE(endedWithZero(status)) << describeEnd(status) << "\n" << text;
    EXPECT_NE(text.find(kLaunchedLine), std::string::npos) << text;
    expectSessionSaved(documents.path(), text);
}

// A display that is named is the game's to use: one that is not there is an error, said in one line
// naming it and why, and the game ends with a non-zero status before it touches its documents folder
// (no lock, no crash marker, no store). Headless is only for a run that asks for it or names no
// display at all.
TEST(ProgramQuit, ADisplayNamedThatIsNotThereIsAnError) {
    testsupport::TempDir runtime;  // a Wayland runtime folder with no compositor in it
    struct Case {
        const char* what;
        std::vector<std::string> env;
        const char* named;  // the display the line names; nullptr: the game runs headless
    } cases[] = {
        {"an X display with no server", {"-BRONDIX_HEADLESS", "-WAYLAND_DISPLAY", "DISPLAY=:29157"}, ":29157"},
        {"a Wayland display with no compositor",
         {"-BRONDIX_HEADLESS", "-DISPLAY", "WAYLAND_DISPLAY=brondix-none", "XDG_RUNTIME_DIR=" + runtime.path()},
         "brondix-none"},
        {"headless asked for", {"-WAYLAND_DISPLAY", "DISPLAY=:29157", "BRONDIX_FRAMES=30"}, nullptr},
        {"no display named", {"-BRONDIX_HEADLESS", "-DISPLAY", "-WAYLAND_DISPLAY", "BRONDIX_FRAMES=30"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir out, parent;
        const std::string documents = parent.file("Documents");  // made by the game when it runs
        const std::string log = out.file("log.txt");
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        GameProcess game(documents, fd, c.env);
        close(fd);
        const std::optional<int> status = game.end();
        const std::string said = testsupport::readFile(log);
        if (!c.named) {
            EXPECT_TRUE(endedWithZero(status)) << describeEnd(status) << "\n" << said;
            EXPECT_NE(said.find("brondix: headless, ends after 30 frames"), std::string::npos) << said;
            continue;
        }
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << describeEnd(status) << "\n" << said;
        // The leak checker's count of what it was told to pass over, at the exit, is not the game's.
        const std::string own = said.substr(0, said.find("-----"));
        EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(documents)) << said;
    }
}

// The signals the process ignores and those it takes, from its status in /proc.
struct Dispositions {
    uint64_t ignored = 0, caught = 0;
};
Dispositions dispositionsOf(pid_t pid) {
    Dispositions d;
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    auto mask = [&](const char* name) {
        const size_t at = status.find(name);
        return at == std::string::npos ? 0 : std::stoull(status.substr(at + std::strlen(name)), nullptr, 16);
    };
    d.ignored = mask("SigIgn:\t");
    d.caught = mask("SigCgt:\t");
    return d;
}
uint64_t bit(int signal) { return uint64_t(1) << (signal - 1); }

// Started under nohup, or as a script's background job, the game finds SIGHUP or SIGINT ignored:
// they stay ignored for its run (the terminal's close or the script's Ctrl-C is not its quit), and
// the signals not ignored are its quit as ever.
TEST(ProgramQuit, ASignalIgnoredAtItsStartStaysIgnored) {
    testsupport::TempDir documents, out;
    const std::string log = out.file("log.txt");
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    GameProcess game(documents.path(), fd, {}, nullptr, {SIGHUP, SIGINT});
    close(fd);
    ASSERT_GT(game.pid(), 0);
    ASSERT_TRUE(quitWithin(kQuitPatience, [&] { return testsupport::readFile(log).find(kLaunchedLine) != std::string::npos; }))
        << testsupport::readFile(log);
    const Dispositions d = dispositionsOf(game.pid());
    EXPECT_EQ(d.ignored & (bit(SIGHUP) | bit(SIGINT)), bit(SIGHUP) | bit(SIGINT));
    EXPECT_EQ(d.caught & (bit(SIGHUP) | bit(SIGINT) | bit(SIGTERM)), bit(SIGTERM));
    kill(game.pid(), SIGHUP);
    kill(game.pid(), SIGINT);
    kill(game.pid(), SIGTERM);
    const std::optional<int> status = game.end();
    const std::string text = testsupport::readFile(log);
    EXPECT_TRUE(endedWithZero(status)) << describeEnd(status) << "\n" << text;
    expectSessionSaved(documents.path(), text);
}

// What the folder holds, file by file: name, inode, size and change time.
std::string documentsState(const std::string& folder) {
    std::string state;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        state += entry.path().string() + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                 std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + "\n";
    }
    return state;
}

// One game per documents folder: a second game on the folder of one that runs says so in one line and
// ends with a non-zero status, touching nothing there (no crash marker, no store read or written).
// A game killed leaves no lock behind: the next one runs.
TEST(ProgramQuit, OneGamePerDocumentsFolder) {
    testsupport::TempDir documents, out;
    const std::string firstLog = out.file("first.txt"), secondLog = out.file("second.txt"),
                      thirdLog = out.file("third.txt");
    auto logTo = [](const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); };
    int fd = logTo(firstLog);
    GameProcess first(documents.path(), fd);
    close(fd);
    ASSERT_TRUE(quitWithin(kQuitPatience, [&] { return testsupport::readFile(firstLog).find(kLaunchedLine) != std::string::npos; }))
        << testsupport::readFile(firstLog);
    // The store as the first game's session left it on disk, and its marker.
    ASSERT_TRUE(std::filesystem::exists(documents.file("running.dat")));
    const std::string before = documentsState(documents.path());

    fd = logTo(secondLog);
    GameProcess second(documents.path(), fd, {"BRONDIX_FRAMES=30"});
    close(fd);
    const std::optional<int> refused = second.end();
    const std::string said = testsupport::readFile(secondLog);
    EXPECT_TRUE(refused && WIFEXITED(*refused) && WEXITSTATUS(*refused) != 0) << describeEnd(refused) << "\n" << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(documents.path()), std::string::npos) << said;
    EXPECT_EQ(documentsState(documents.path()), before);

    kill(first.pid(), SIGKILL);
    first.end();
    fd = logTo(thirdLog);
    GameProcess third(documents.path(), fd, {"BRONDIX_FRAMES=30"});
    close(fd);
    const std::optional<int> status = third.end();
    const std::string text = testsupport::readFile(thirdLog);
    EXPECT_TRUE(endedWithZero(status)) << describeEnd(status) << "\n" << text;
    EXPECT_NE(text.find("GameEngineCrashHandler: Crash start"), std::string::npos) << text;
}

// The lock was taken once at launch: with the documents folder or its lock file removed during play,
// a second game started on the folder ran beside the first, and the first's quit was then refused
// ("changed by another program"). The first game takes the lock again as soon as it hears of the
// change (the folder made again): the second is refused, and the first's quit saves.
TEST(ProgramQuit, TheLockHoldsAfterItsFolderOrFileIsRemoved) {
    for (const bool wholeFolder : {true, false}) {
        SCOPED_TRACE(wholeFolder ? "the folder removed" : "the lock file removed");
        testsupport::TempDir base, out;
        const std::string documents = base.file("Documents");
        const std::string lockFile = documents + "/.brondix-lock";
        const std::string firstLog = out.file("first.txt"), secondLog = out.file("second.txt");
        auto logTo = [](const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); };
        int fd = logTo(firstLog);
        GameProcess first(documents, fd);
        close(fd);
        ASSERT_TRUE(quitWithin(kQuitPatience, [&] { return testsupport::readFile(firstLog).find(kLaunchedLine) != std::string::npos; }))
            << testsupport::readFile(firstLog);
        struct stat held {};
        ASSERT_EQ(stat(lockFile.c_str(), &held), 0);
        if (wholeFolder) std::filesystem::remove_all(documents);
        else std::filesystem::remove(lockFile);
        struct stat again {};
        ASSERT_TRUE(quitWithin(kQuitPatience, [&] { return stat(lockFile.c_str(), &again) == 0; }))
            << testsupport::readFile(firstLog);

        fd = logTo(secondLog);
        GameProcess second(documents, fd, {"BRONDIX_FRAMES=30"});
        close(fd);
        const std::optional<int> refused = second.end();
        EXPECT_TRUE(refused && WIFEXITED(*refused) && WEXITSTATUS(*refused) != 0)
            << describeEnd(refused) << "\n" << testsupport::readFile(secondLog);

        kill(first.pid(), SIGTERM);
        const std::optional<int> status = first.end();
        const std::string text = testsupport::readFile(firstLog);
        EXPECT_TRUE(endedWithZero(status)) << describeEnd(status) << "\n" << text;
        EXPECT_NE(text.find("is taken again"), std::string::npos) << text;
        EXPECT_EQ(text.find("not saving it this run"), std::string::npos) << text;
        EXPECT_EQ(text.find("quit without saving"), std::string::npos) << text;
        EXPECT_TRUE(std::filesystem::exists(documents + "/gamedata.plist"));
        EXPECT_FALSE(std::filesystem::exists(documents + "/running.dat"));
    }
}

}  // namespace
#endif
