// The built sjisconv program run as a process, on files in a temporary
// folder: the fixture of the command-line tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

extern char** environ;

namespace velloran::testutil {

struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

inline struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Starts argv[0] (found in PATH) with the standard streams that
// setUpStreams arranges and the terminating signals at their default
// action; -1 when it cannot be started.
inline pid_t SpawnWith(std::vector<std::string> argv,
                       const std::function<void(posix_spawn_file_actions_t*)>& setUpStreams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    setUpStreams(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Starts argv[0] with standard input from stdinPath and standard output to
// stdoutPath (opened with outFlags), standard error to errPath.
inline pid_t Spawn(std::vector<std::string> argv, const std::string& stdinPath,
                   const std::string& stdoutPath, int outFlags, const std::string& errPath) {
    return SpawnWith(std::move(argv), [&](posix_spawn_file_actions_t* actions) {
        posix_spawn_file_actions_addopen(actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(actions, 1, stdoutPath.c_str(), outFlags, 0644);
        posix_spawn_file_actions_addopen(actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    });
}

// The command that runs a program as the user nobody, where this machine
// has one and we may use it; empty when not.
inline std::vector<std::string> AsNobody() {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

class SjisconvTest : public ::testing::Test {
protected:
    // Runs sjisconv with args (after prefix, such as a change of user),
    // standard input from stdinPath, and standard output to stdoutPath or,
    // when that is empty, captured.
    Result Run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
               const std::string& stdoutPath = "", int outFlags = O_WRONLY | O_CREAT | O_TRUNC,
               const std::vector<std::string>& prefix = {}) {
        const std::string outPath = stdoutPath.empty() ? dir_ / "stdout" : stdoutPath;
        const std::string errPath = dir_ / "stderr";
        std::vector<std::string> all = prefix;
        all.push_back(SJISCONV_PATH);
        all.insert(all.end(), args.begin(), args.end());
        Result result;
        const pid_t pid = Spawn(all, stdinPath, outPath, outFlags, errPath);
        if (pid < 0) {
            ADD_FAILURE() << "cannot run " << all[0];
            return result;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (stdoutPath.empty()) {
            result.out = ReadFile(outPath);
            std::filesystem::remove(outPath);
        }
        result.err = ReadFile(errPath);
        std::filesystem::remove(errPath);
        return result;
    }

    // Runs a shell command line in the temporary folder with $S naming
    // sjisconv; returns what it writes to standard output.
    std::string Shell(const std::string& command) {
        const std::string line = "cd '" + dir_.path().string() + "' && S='" SJISCONV_PATH "' && " +
                                 command + " > .shell-out";
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
        const std::string out = ReadFile(dir_ / ".shell-out");
        std::filesystem::remove(dir_ / ".shell-out");
        return out;
    }

    // Runs a shell command line as Shell does, whatever its exit status;
    // returns that, and what it writes to standard output and error.
    Result ShellRun(const std::string& command) {
        const std::string line = "cd '" + dir_.path().string() + "' && S='" SJISCONV_PATH "' && (" +
                                 command + ") > .shell-out 2> .shell-err";
        const int status = std::system(line.c_str());
        Result result;
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.out = ReadFile(dir_ / ".shell-out");
        result.err = ReadFile(dir_ / ".shell-err");
        std::filesystem::remove(dir_ / ".shell-out");
        std::filesystem::remove(dir_ / ".shell-err");
        return result;
    }

    TempDir dir_;
};

// One line of 漢字 in each code, and what every one of them becomes.
inline const std::string kEuc = "\xB4\xC1\xBB\xFA";
inline const std::string kJis = "\x1B$B4A;z\x1B(B";
inline const std::string kSjis = "\x8A\xBF\x8E\x9A";

}  // namespace velloran::testutil
