/* Records the bytes a terminal sends for key presses, for the decoder's measured
 * tables. Run inside the terminal under test:
 *   key_dump OUT [MODES]
 * It puts the tty into raw mode, writes MODES (C escapes such as \033[?1h allowed:
 * the modes the diary switches on), then appends every byte read to OUT until it
 * reads nothing for 30 seconds or is ended by a signal. The tty is put back at exit. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static struct termios saved;

static void put_back(void) { tcsetattr(0, TCSANOW, &saved); }
static void on_signal(int sig) {
  (void)sig;
  put_back();
  _exit(0);
}

/* MODES with its backslash escapes (\033, \e, \\) resolved. */
static size_t unescape(const char* in, char* out) {
  size_t n = 0;
  while (*in) {
    if (in[0] == '\\' && in[1] == 'e') {
      out[n++] = 27;
      in += 2;
      continue;
    }
    if (in[0] == '\\' && in[1] == '0') {
      int value = 0, digits = 0;
      ++in;
      while (digits < 4 && *in >= '0' && *in <= '7') {
        value = value * 8 + (*in++ - '0');
        ++digits;
      }
      out[n++] = (char)value;
      continue;
    }
    if (in[0] == '\\' && in[1] == '\\') {
      out[n++] = '\\';
      in += 2;
      continue;
    }
    out[n++] = *in++;
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: key_dump OUT [MODES]\n");
    return 2;
  }
  int out = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (out < 0 || tcgetattr(0, &saved) != 0) {
    perror("key_dump");
    return 1;
  }
  struct termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  atexit(put_back);
  signal(SIGTERM, on_signal);
  signal(SIGHUP, on_signal);
  if (argc > 2) {
    char modes[1024];
    size_t n = strlen(argv[2]) < sizeof modes ? unescape(argv[2], modes) : 0;
    if (write(1, modes, n) < 0) return 1;
  }
  if (write(1, "ready\r\n", 7) < 0) return 1;
  for (;;) {
    struct pollfd in = {0, POLLIN, 0};
    if (poll(&in, 1, 30000) <= 0) break;
    unsigned char bytes[512];
    ssize_t got = read(0, bytes, sizeof bytes);
    if (got <= 0) break;
    if (write(out, bytes, (size_t)got) != got) break;
  }
  return 0;
}
