// Draws one screen-sharing scenario on the root window of an X display for a given time, so that
// every sharing program under comparison sees exactly the same changes.
//
//   scenario_drawer DISPLAY SCENARIO SECONDS
//
// SCENARIO: idle (nothing moves), ticker (a 200 x 20 text ticker, 10 frames a second), scroll (a
// 900 x 700 text area scrolling by one line, 20 times a second), text (the whole screen filled
// with new text, twice a second), square (a 16 x 16 square changes colour once a second; after each
// change has reached the server, "change SECONDS" is printed with the monotonic clock's time).
// SECONDS 0 paints the desktop under them, the same for every run, and exits. Exits 0 after
// SECONDS, 2 on bad arguments, 1 when the display cannot be opened.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr const char* kWords[] = {"session", "relay",   "screen", "update", "window", "support",
                                  "remote",  "desktop", "pixel",  "colour", "buffer", "strip",
                                  "the",     "of",      "and",    "a",      "to",     "in",
                                  "is",      "file",    "chat",   "input",  "mouse",  "keyboard"};

struct Painter {
  Display* display;
  Window root;
  GC gc;
  XFontStruct* font;
  int width;
  int height;
  std::mt19937 random{20261213};

  std::string Line(size_t length) {
    std::string line;
    while (line.size() < length) {
      line += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
      line += ' ';
    }
    line.resize(length);
    return line;
  }
  void Text(int x, int y, const std::string& s) {
    XDrawString(display, root, gc, x, y, s.data(), static_cast<int>(s.size()));
  }
  void Fill(unsigned long colour, int x, int y, int w, int h) {
    XSetForeground(display, gc, colour);
    XFillRectangle(display, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  int LineHeight() const { return font->ascent + font->descent + 2; }

  // A plain desktop: background, a task bar, two windows with title bars and some text.
  void Desktop() {
    Fill(0x3A6EA5, 0, 0, width, height);
    Fill(0xC0C0C0, 0, height - 40, width, 40);
    const int windows[][4] = {{60, 60, 800, 500}, {1000, 120, 820, 760}};
    for (const auto& w : windows) {
      Fill(0xF0F0F0, w[0], w[1], w[2], w[3]);
      Fill(0x1F4E99, w[0], w[1], w[2], 24);
      XSetForeground(display, gc, 0x202020);
      for (int y = w[1] + 48; y < w[1] + w[3] - 8; y += LineHeight()) {
        Text(w[0] + 10, y, Line(static_cast<size_t>(w[2] / font->max_bounds.width) - 3));
      }
    }
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: %s DISPLAY idle|ticker|scroll|text|square SECONDS\n", argv[0]);
    return 2;
  }
  const std::string scenario = argv[2];
  const double seconds = std::atof(argv[3]);
  if (scenario != "idle" && scenario != "ticker" && scenario != "scroll" && scenario != "text" &&
      scenario != "square") {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  Display* display = XOpenDisplay(argv[1]);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display %s\n", argv[1]);
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  Painter p{display,
            root,
            XCreateGC(display, root, 0, nullptr),
            XLoadQueryFont(display, "fixed"),
            DisplayWidth(display, DefaultScreen(display)),
            DisplayHeight(display, DefaultScreen(display))};
  if (p.font == nullptr) {
    std::fprintf(stderr, "no font \"fixed\" on %s\n", argv[1]);
    return 1;
  }
  XSetFont(display, p.gc, p.font->fid);
  if (std::strcmp(argv[3], "0") == 0) {  // paint the desktop only
    p.Desktop();
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }

  const double hz = scenario == "ticker"   ? 10
                    : scenario == "scroll" ? 20
                    : scenario == "text"   ? 2
                                           : 1;
  const auto start = std::chrono::steady_clock::now();
  const std::string news = "+++ " + p.Line(400) + " +++ ";
  for (long frame = 0;; ++frame) {
    const double due = static_cast<double>(frame) / hz;
    if (due >= seconds) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(due - Seconds(start)));
    if (scenario == "ticker") {
      // Ticker at (1600, 1000): the text moves left by 4 pixels a frame.
      const int x = 1600;
      const int y = 1000;
      p.Fill(0xFFFFE0, x, y, 200, 20);
      XSetForeground(display, p.gc, 0x800000);
      XRectangle clip{static_cast<short>(x), static_cast<short>(y), 200, 20};
      XSetClipRectangles(display, p.gc, 0, 0, &clip, 1, Unsorted);
      const int cw = p.font->max_bounds.width;
      const long shift = frame * 4;
      const size_t first = static_cast<size_t>(shift / cw) % (news.size() - 40);
      p.Text(x - static_cast<int>(shift % cw), y + 15, news.substr(first, 40));
      XSetClipMask(display, p.gc, None);
    } else if (scenario == "scroll") {
      // A 900 x 700 text area at (100, 200) moves up by one line; a new line appears at the bottom.
      const int x = 100;
      const int y = 200;
      const int lh = p.LineHeight();
      if (frame == 0) p.Fill(0xFFFFFF, x, y, 900, 700);
      XCopyArea(display, root, root, p.gc, x, y + lh, 900, 700 - lh, x, y);
      p.Fill(0xFFFFFF, x, y + 700 - lh, 900, lh);
      XSetForeground(display, p.gc, 0x000000);
      p.Text(x + 6, y + 700 - p.font->descent - 1,
             std::to_string(frame) + " " +
                 p.Line(static_cast<size_t>(880 / p.font->max_bounds.width) - 8));
    } else if (scenario == "square") {
      p.Fill(frame % 2 == 0 ? 0xE02020 : 0x20A020, 1200, 300, 16, 16);
    } else if (scenario == "text") {
      // The whole screen: new text on white, as when a full-screen document turns a page.
      p.Fill(0xFFFFFF, 0, 0, p.width, p.height);
      XSetForeground(display, p.gc, 0x000000);
      const size_t columns = static_cast<size_t>(p.width / p.font->max_bounds.width) - 2;
      for (int y = p.font->ascent + 2; y < p.height; y += p.LineHeight()) {
        p.Text(6, y, p.Line(columns));
      }
    }
    XSync(display, False);
    if (scenario == "square") {
      const double now =
          std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      std::printf("change %.6f\n", now);
      std::fflush(stdout);
    }
  }
  XFreeFont(display, p.font);
  XFreeGC(display, p.gc);
  XCloseDisplay(display);
  return 0;
}
