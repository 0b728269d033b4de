// Watches what an X display shows, by grabbing the whole root window through
// shared memory as fast as it can (a few milliseconds a grab under Xvfb).
//
//   frame_watch launch MS -- CMD [ARGS...]
//     Starts CMD in its own process group, grabs for MS milliseconds, stops
//     the group, and prints (milliseconds from just before the fork):
//       first_change_ms  the first frame that differs from the empty screen
//       settled_ms       the first frame from which the screen stays as it
//                        finally is (for a static page: the completed render)
//   frame_watch count MS
//     Grabs for MS milliseconds and prints how often the screen changed per
//     second (an estimate of repaints that reach the display; bounded by the
//     grab rate, which it prints too).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Grabber {
  Display* dpy = nullptr;
  XImage* img = nullptr;
  XShmSegmentInfo shm{};
  Window root = 0;

  bool open() {
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    int screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &shm,
                          DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
    if (img == nullptr) return false;
    shm.shmid = shmget(IPC_PRIVATE, img->bytes_per_line * img->height, IPC_CREAT | 0600);
    shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    return true;
  }

  // FNV-1a over the frame, 8 bytes at a time.
  uint64_t grab() {
    XShmGetImage(dpy, root, img, 0, 0, AllPlanes);
    const auto* p = reinterpret_cast<const uint64_t*>(img->data);
    const size_t n = static_cast<size_t>(img->bytes_per_line) * img->height / 8;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }
};

struct Sample {
  double t;
  uint64_t hash;
};

int launch(Grabber& g, double ms, char** cmd) {
  const uint64_t empty = g.grab();
  std::vector<Sample> samples;
  samples.reserve(1 << 16);
  const double t0 = now_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(cmd[0], cmd);
    _exit(127);
  }
  setpgid(child, child);
  while (now_ms() - t0 < ms) samples.push_back({now_ms() - t0, g.grab()});
  kill(-child, SIGTERM);
  usleep(300000);
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);

  double first_change = -1, settled = -1;
  for (const auto& s : samples)
    if (s.hash != empty) {
      first_change = s.t;
      break;
    }
  const uint64_t last = samples.back().hash;
  for (size_t i = samples.size(); i-- > 0;) {
    if (samples[i].hash != last) break;
    settled = samples[i].t;
  }
  // A frame that never changed again only counts if it changed from empty.
  if (last == empty) settled = -1;
  std::printf("first_change_ms %.1f\nsettled_ms %.1f\ngrabs %zu\nchanges_ms", first_change, settled, samples.size());
  // Every instant the screen changed, to see what a late "settled" waits for.
  for (size_t i = 1, shown = 0; i < samples.size() && shown < 40; ++i)
    if (samples[i].hash != samples[i - 1].hash) {
      std::printf(" %.0f", samples[i].t);
      ++shown;
    }
  std::printf("\n");
  return 0;
}

int count(Grabber& g, double ms) {
  const double t0 = now_ms();
  uint64_t prev = g.grab();
  size_t grabs = 1, changes = 0;
  while (now_ms() - t0 < ms) {
    uint64_t h = g.grab();
    ++grabs;
    if (h != prev) ++changes;
    prev = h;
  }
  const double secs = (now_ms() - t0) / 1e3;
  std::printf("changes_per_s %.1f\ngrabs_per_s %.1f\n", changes / secs, grabs / secs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: frame_watch launch MS -- CMD... | frame_watch count MS\n");
    return 2;
  }
  Grabber g;
  if (!g.open()) {
    std::fprintf(stderr, "frame_watch: cannot open the display or shared memory\n");
    return 1;
  }
  const double ms = std::atof(argv[2]);
  if (std::strcmp(argv[1], "count") == 0) return count(g, ms);
  if (std::strcmp(argv[1], "launch") == 0 && argc > 4 && std::strcmp(argv[3], "--") == 0) return launch(g, ms, argv + 4);
  std::fprintf(stderr, "frame_watch: bad arguments\n");
  return 2;
}
