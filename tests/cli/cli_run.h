// Runs a program, or trimora-cli (path in TRIMORA_CLI), with arguments under
// the C locale and collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

extern char** environ;

namespace trimora::testing {

struct CliResult {
  bool exited = false;  // false: killed by a signal (a crash)
  int status = -1;      // exit status when exited
  std::string out, err;
};

// Runs argv[0] (a full path) with the rest as arguments.
inline CliResult RunProgram(std::vector<std::string> argStore) {
  TempDir scratch;
  const std::string outPath = scratch.File("stdout"), errPath = scratch.File("stderr");
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore{"LC_ALL=C"};
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("LC_", 0) != 0 && v.rfind("LANG=", 0) != 0) envStore.push_back(v);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  CliResult r;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot start " + argStore[0];
    return r;
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  r.exited = WIFEXITED(wstatus);
  r.status = r.exited ? WEXITSTATUS(wstatus) : -1;
  auto out = ReadAll(outPath), err = ReadAll(errPath);
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

inline CliResult RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TRIMORA_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(std::move(argv));
}

}  // namespace trimora::testing
