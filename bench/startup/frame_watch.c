// Starts a program on the X display and watches the screen: prints, in milliseconds from the start, when
// the screen first changed (the window is on screen) and when it first showed the frame it finally settled
// on (fully painted). Usage: frame_watch SETTLE_MS program [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static uint64_t frame_hash(Display* display, Window root, int width, int height) {
    XImage* image = XGetImage(display, root, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixel rows
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = (const unsigned char*)image->data + (size_t)y * (size_t)image->bytes_per_line;
        for (int x = 0; x < width * image->bits_per_pixel / 8; ++x) {
            hash ^= row[x];
            hash *= 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return hash;
}

enum { kMaxFrames = 20000 };
static double times[kMaxFrames];
static uint64_t hashes[kMaxFrames];

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SETTLE_MS program [args...]\n", argv[0]);
        return 2;
    }
    const double settle_ms = atof(argv[1]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "frame_watch: no X display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    const uint64_t blank = frame_hash(display, root, width, height);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int frames = 0;
    while (now_ms() - start < settle_ms && frames < kMaxFrames) {
        hashes[frames] = frame_hash(display, root, width, height);
        times[frames] = now_ms() - start;
        ++frames;
        usleep(5000);
    }
    kill(child, SIGTERM);
    usleep(300000);
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);

    const uint64_t settled = hashes[frames - 1];
    double on_screen = -1, painted = -1;
    for (int i = 0; i < frames; ++i) {
        if (on_screen < 0 && hashes[i] != blank) on_screen = times[i];
    }
    // The first frame of the final run of settled frames.
    for (int i = frames - 1; i >= 0 && hashes[i] == settled; --i) painted = times[i];
    printf("on_screen_ms=%.0f painted_ms=%.0f frames=%d settled_changed=%d\n", on_screen, painted, frames,
           settled != blank);
    XCloseDisplay(display);
    return settled != blank ? 0 : 1;
}
