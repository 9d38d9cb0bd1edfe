#include "platform/input_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

int input_wake_fd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

void input_wake_ring() {
  uint64_t one = 1;
  int fd = input_wake_fd();
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

namespace {
bool rang = false;  // the waiting thread's own
}  // namespace

void input_wake_clear() {
  uint64_t count;
  int fd = input_wake_fd();
  if (fd >= 0 && read(fd, &count, sizeof count) == sizeof count) rang = true;
}

bool input_wake_rang() {
  bool r = rang;
  rang = false;
  return r;
}
