// A preload (LD_PRELOAD=libheld_mutex_probe.so) that watches for a mutex destroyed while a thread
// still holds it: the mark of a block freed under a thread that will still write into it, as when a
// GL fence is freed while a rasteriser thread is signalling it.
//
//   - every pthread_mutex_destroy that answers EBUSY writes one line to stderr:
//       "held-mutex-probe: a mutex was destroyed while held (<n> so far)"
//     and, with HELD_MUTEX_PROBE_BACKTRACE=1, the stack that destroyed it;
//   - HELD_MUTEX_PROBE_WIDEN_US=<us> holds each condition broadcast of Mesa's software rasteriser
//     threads (named "llvmpipe-<n>") for that long before it is sent. A fence is signalled as
//     lock, count, broadcast, unlock, so the moment in which the fence reads as signalled while its
//     mutex is still held lasts that long, and a race on it shows within seconds;
//   - held_mutex_probe_await_signal(timeout) lets a program (found with dlsym) wait until such a
//     held broadcast is under way, to act inside that moment on every frame rather than by chance.
//
// With a heap that keeps no freed blocks aside (GLIBC_TUNABLES=glibc.malloc.tcache_count=0:
// glibc.malloc.mxfast=0), such a free corrupts the heap at once instead of a while later.
// In a process built with AddressSanitizer, add verify_asan_link_order=0 to ASAN_OPTIONS.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static atomic_long heldDestroys;
static atomic_int broadcastsHeld;
static atomic_long broadcastsHeldSoFar;

static int (*nextMutexDestroy)(pthread_mutex_t*);
static int (*nextCondBroadcast)(pthread_cond_t*);
static long widenMicroseconds;
static int wantBacktrace;

__attribute__((constructor)) static void probeInit(void) {
    nextMutexDestroy = (int (*)(pthread_mutex_t*))dlsym(RTLD_NEXT, "pthread_mutex_destroy");
    // The condition variables of today's glibc; the unversioned name may find the old ones.
    nextCondBroadcast = (int (*)(pthread_cond_t*))dlvsym(RTLD_NEXT, "pthread_cond_broadcast", "GLIBC_2.3.2");
    if (!nextCondBroadcast) nextCondBroadcast = (int (*)(pthread_cond_t*))dlsym(RTLD_NEXT, "pthread_cond_broadcast");
    const char* widen = getenv("HELD_MUTEX_PROBE_WIDEN_US");
    if (widen) widenMicroseconds = atol(widen);
    const char* trace = getenv("HELD_MUTEX_PROBE_BACKTRACE");
    wantBacktrace = trace && strcmp(trace, "1") == 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
    if (!nextMutexDestroy) probeInit();
    int result = nextMutexDestroy(mutex);
    if (result == EBUSY) {
        long n = atomic_fetch_add(&heldDestroys, 1) + 1;
        // Plain writes only: the heap may be damaged already.
        char line[96];
        int len = snprintf(line, sizeof line, "held-mutex-probe: a mutex was destroyed while held (%ld so far)\n", n);
        if (len > 0) (void)!write(2, line, (size_t)len);
        if (wantBacktrace) {
            void* frames[32];
            backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
        }
    }
    return result;
}

// Whether the calling thread is one of the rasteriser's; asked once per thread, since a thread is
// named when it starts.
static int isRasteriserThread(void) {
    static __thread int known = -1;
    if (known < 0) {
        char name[17] = {0};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        known = strncmp(name, "llvmpipe", 8) == 0;
    }
    return known;
}

static void pauseMicroseconds(long us) {
    int saved = errno;
    struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    errno = saved;
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
    if (!nextCondBroadcast) probeInit();
    if (widenMicroseconds > 0 && isRasteriserThread()) {
        atomic_fetch_add(&broadcastsHeld, 1);
        atomic_fetch_add(&broadcastsHeldSoFar, 1);
        pauseMicroseconds(widenMicroseconds);
        atomic_fetch_sub(&broadcastsHeld, 1);
    }
    return nextCondBroadcast(cond);
}

// Answers 1 once a rasteriser's broadcast that began after the call is being held, 0 when none
// began within the timeout.
int held_mutex_probe_await_signal(long timeoutMicroseconds) {
    const long before = atomic_load(&broadcastsHeldSoFar);
    for (long waited = 0; waited <= timeoutMicroseconds; waited += 20) {
        if (atomic_load(&broadcastsHeldSoFar) != before && atomic_load(&broadcastsHeld) > 0) return 1;
        pauseMicroseconds(20);
    }
    return 0;
}
