#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool StartDetached(const char* path, const char* argument, int timeoutMs) {
  if (path == nullptr || path[0] == '\0') return false;
  char* argv[3] = {const_cast<char*>(path), nullptr, nullptr};
  if (argument != nullptr && argument[0] != '\0') argv[1] = const_cast<char*>(argument);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), which the parent reads as end of file.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }

  // Only async-signal-safe calls between fork and exec.
  const pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    close(devNull);
    return false;
  }
  if (middle == 0) {
    const pid_t child = fork();
    if (child != 0) _exit(child < 0 ? 1 : 0);
    setsid();
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execv(path, argv);
    const int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  close(devNull);

  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (started) {
    pollfd pfd{report[0], POLLIN, 0};
    int r;
    while ((r = poll(&pfd, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (r <= 0) {
      started = false;  // not running within the time limit
    } else {
      int err = 0;
      ssize_t n;
      while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
      }
      started = (n == 0);
    }
  }
  close(report[0]);
  return started;
}

}  // namespace platform
