// Start-up probe of bench/startup.py: starts a program and prints, in milliseconds after the exec,
// when its window first shows the page: the first time the pixel at the window's centre is not
// black (`--not-black`, for the launcher's transparent window, black until the page paints) or is
// the given colour (`--colour R,G,B`, for a peer whose blank page is white over a grey window).
// Then prints the program's pid and keeps it running until its own input ends, then ends it.
//
//   first_paint (--not-black | --colour R,G,B) program [args...]
//
// Build: g++ -O2 -std=c++20 first_paint.cpp -lX11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success && data != nullptr && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return pid;
}

// The centre pixel of a viewable top-level window of `pid`, as 0xRRGGBB, or -1 when none shows yet.
long centre_pixel(Display* display, pid_t pid, Atom pid_atom) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  long pixel = -1;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return -1;
  for (unsigned int i = 0; i < count && pixel < 0; i++) {
    if (window_pid(display, children[i], pid_atom) != pid) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    XImage* image = XGetImage(display, children[i], attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
  }
  if (children != nullptr) XFree(children);
  return pixel;
}

// Windows come and go while they are looked at: a request about one that has gone is no failure.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_paint (--not-black | --colour R,G,B) program [args...]\n");
    return 2;
  }
  long wanted = -1;
  int r, g, b;
  if (std::strcmp(argv[1], "--colour") == 0 && argc >= 4 && std::sscanf(argv[2], "%d,%d,%d", &r, &g, &b) == 3) {
    wanted = (r << 16) | (g << 8) | b;
    argv += 1;
    argc -= 1;
  } else if (std::strcmp(argv[1], "--not-black") != 0) {
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetErrorHandler(ignore_errors);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  for (;;) {
    const long pixel = centre_pixel(display, child, pid_atom);
    if (pixel >= 0 && (wanted >= 0 ? pixel == wanted : pixel != 0)) break;
    if (getenv("FIRST_PAINT_TRACE") && pixel >= 0) std::fprintf(stderr, "%06lx\n", pixel);
    if (waitpid(child, nullptr, WNOHANG) == child) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f %d\n", elapsed, static_cast<int>(child));
  std::fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  kill(child, SIGTERM);
  for (int i = 0; i < 100 && waitpid(child, nullptr, WNOHANG) != child; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 0;
}
