// The floor of a pty round trip: raw mode, then every byte read is written straight
// back. Ctrl-] (29) ends it. It prints "ready" once raw mode is in force, so that no
// byte typed earlier is echoed by the line discipline instead.
#include <termios.h>
#include <unistd.h>

int main() {
  termios saved{};
  if (tcgetattr(0, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  const char ready[] = "ready\r\n";
  if (write(1, ready, sizeof ready - 1) < 0) return 1;
  for (;;) {
    unsigned char byte;
    if (read(0, &byte, 1) != 1 || byte == 29) break;
    if (write(1, &byte, 1) != 1) break;
  }
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
