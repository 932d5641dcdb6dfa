// For bench/input_latency/run.py, both ends of the input path on X displays. SECONDS are read
// from the monotonic clock (the one Python's time.monotonic reads).
//
//   input_probe watch DISPLAY
//     Covers the display with one window that takes the pointer's buttons and the keyboard and
//     prints each press and release as one line "button|key press|release DETAIL SECONDS", taken
//     when the event reached this client. Prints "ready" once the window shows.
//   input_probe inject DISPLAY
//     Reads "click X Y" and "key KEYCODE" lines and presses and releases the left button at X Y
//     (after moving there) or the key, through XTest, as a person would on that display; prints
//     "sent SECONDS" taken just before the press.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

int Inject(Display* d) {
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    int x = 0, y = 0;
    unsigned keycode = 0;
    if (std::sscanf(line, "click %d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
      XSync(d, False);
      // The window learns of the pointer's arrival first, as with a hand on a mouse.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const double sent = Now();
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      std::printf("sent %.6f\n", sent);
    } else if (std::sscanf(line, "key %u", &keycode) == 1) {
      const double sent = Now();
      XTestFakeKeyEvent(d, keycode, True, CurrentTime);
      XTestFakeKeyEvent(d, keycode, False, CurrentTime);
      XSync(d, False);
      std::printf("sent %.6f\n", sent);
    } else {
      std::printf("error %s", line);
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "watch") != 0 && std::strcmp(argv[1], "inject") != 0)) {
    std::fprintf(stderr, "usage: input_probe watch|inject DISPLAY\n");
    return 2;
  }
  Display* d = XOpenDisplay(argv[2]);
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  if (std::strcmp(argv[1], "inject") == 0) return Inject(d);
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, screen);
  attributes.event_mask =
      ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | ExposureMask;
  const Window w =
      XCreateWindow(d, RootWindow(d, screen), 0, 0, DisplayWidth(d, screen),
                    DisplayHeight(d, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(d, w);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose) break;
  }
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    const double seconds = Now();
    const char* kind = nullptr;
    unsigned detail = 0;
    switch (e.type) {
      case ButtonPress:
      case ButtonRelease:
        kind = e.type == ButtonPress ? "button press" : "button release";
        detail = e.xbutton.button;
        break;
      case KeyPress:
      case KeyRelease:
        kind = e.type == KeyPress ? "key press" : "key release";
        detail = e.xkey.keycode;
        break;
      default:
        continue;
    }
    std::printf("%s %u %.6f\n", kind, detail, seconds);
    std::fflush(stdout);
  }
}
