// The built sfxpack run as a child process, for what only a whole process shows: signals, bus
// errors, several runs at once.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sfx::test {

inline const std::string kSfxpack = std::string(SFX_BUILD_DIR) + "/sfxpack";

// Starts sfxpack with args, its standard error going to err_path (and its output nowhere). prepare,
// when given, runs in the child first; the child ends with its nonzero result instead.
inline pid_t StartSfxpack(const std::vector<std::string>& args, const std::string& err_path,
                          const std::function<int()>& prepare = {}) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (prepare) {
    if (const int code = prepare(); code != 0) ::_exit(code);
  }
  std::vector<char*> argv = {const_cast<char*>(kSfxpack.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(err, 2);
  ::dup2(null, 1);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Polls until done() holds or a minute has passed; false on the timeout.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The child's wait status.
inline int WaitStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace sfx::test
