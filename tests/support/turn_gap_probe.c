/* A probe for the shell proofs, put in front of the terminal with LD_PRELOAD:
 * it times the gaps between the main loop's looks for events (SDL_PollEvent,
 * made at least every 2 ms by an idle loop and once per turn by a busy one),
 * so the longest gap of a window is the longest turn of the main loop in it.
 * Every RT_TURN_WINDOW_MS (default 10000) it appends one line to the file
 * named by RT_TURN_GAP_FILE: "<ms since the first look> <longest gap in ms>
 * <looks in the window>". Only the thread of the first look is timed. It
 * also makes standard output line-buffered, so that a proof reading the
 * terminal's output sees each line when it is written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef union SDL_Event SDL_Event;
typedef int (*poll_fn)(SDL_Event*);

static poll_fn real_poll;
static pthread_t main_thread;
static int started;
static double first_ms, last_ms, window_start_ms, longest_ms;
static long looks;
static FILE* out;
static double window_ms = 10000;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int SDL_PollEvent(SDL_Event* e) {
    if (!real_poll)
        real_poll = (poll_fn)dlsym(RTLD_NEXT, "SDL_PollEvent");
    const double now = now_ms();
    if (!started) {
        started = 1;
        main_thread = pthread_self();
        fflush(stdout);
        setvbuf(stdout, NULL, _IOLBF, 0);
        first_ms = last_ms = window_start_ms = now;
        const char* file = getenv("RT_TURN_GAP_FILE");
        const char* w = getenv("RT_TURN_WINDOW_MS");
        if (w && atoi(w) > 0)
            window_ms = atoi(w);
        if (file)
            out = fopen(file, "a");
    } else if (pthread_equal(main_thread, pthread_self())) {
        if (now - last_ms > longest_ms)
            longest_ms = now - last_ms;
        last_ms = now;
        ++looks;
        if (now - window_start_ms >= window_ms) {
            if (out) {
                fprintf(out, "%.0f %.1f %ld\n", now - first_ms, longest_ms, looks);
                fflush(out);
            }
            window_start_ms = now;
            longest_ms = 0;
            looks = 0;
        }
    }
    return real_poll ? real_poll(e) : 0;
}
