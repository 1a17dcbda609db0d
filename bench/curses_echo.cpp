// The smallest curses echo: every character read with get_wch is added with add_wch
// and shown with refresh; Enter starts a new line, and on the last row the screen
// scrolls (with the terminal's own scrolling where curses finds it). Ctrl-] (29) ends
// it. "ready" on the first row says the terminal is in raw mode.
#include <curses.h>
#include <locale.h>

int main() {
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  scrollok(stdscr, TRUE);
  idlok(stdscr, TRUE);
  mvaddstr(0, 0, "ready");
  move(1, 0);
  refresh();
  for (;;) {
    wint_t typed = 0;
    const int got = get_wch(&typed);
    if (got == ERR) break;
    if (got == OK && typed == 29) break;
    if (got == KEY_CODE_YES) continue;
    if (typed == '\r') typed = '\n';
    const wchar_t text[2] = {static_cast<wchar_t>(typed), 0};
    cchar_t cell;
    setcchar(&cell, text, A_NORMAL, 0, nullptr);
    add_wch(&cell);
    refresh();
  }
  endwin();
  return 0;
}
