// The floor of a pty round trip: raw mode, then every byte read is written straight
// back. Ctrl-] (29) ends it. It prints "ready" once raw mode is in force, so that no
// byte typed earlier is echoed by the line discipline instead.
//
// With --poll it waits in poll() before each read and looks once more, with a poll
// that finds nothing, before the write: the system calls of the diary's typing path,
// which were measured faster than a plain read and write.
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const bool polls = argc > 1 && strcmp(argv[1], "--poll") == 0;
  termios saved{};
  if (tcgetattr(0, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  const char ready[] = "ready\r\n";
  if (write(1, ready, sizeof ready - 1) < 0) return 1;
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (polls && poll(&in, 1, -1) < 0) break;
    unsigned char byte;
    if (read(0, &byte, 1) != 1 || byte == 29) break;
    if (polls && poll(&in, 1, 0) < 0) break;
    if (write(1, &byte, 1) != 1) break;
  }
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
