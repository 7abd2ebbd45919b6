// For bench/store_folders.py (LD_PRELOAD): fails the fsync of a folder that follows a rename onto a file named
// $SHIM_NAME (a store), with $SHIM_ERRNO (EIO), the first $SHIM_FAILS (1) times; each on stderr.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Armed by each successful rename in this thread, judged only on the destination's last path
// component, and disarmed by the next fsync of a directory, whether or not that fsync fails.
static __thread int renamedOntoStore = 0;
// Shared by all threads and raised atomically, so exactly the first $SHIM_FAILS armed folder syncs
// fail. With SHIM_FAILS=2, the third sees 2, which is not below 2, and reaches the real fsync.
static int failed = 0;

static void note(const char* to) {
    const char* name = getenv("SHIM_NAME");
    const char* base = strrchr(to, '/');
    base = base ? base + 1 : to;
    // An unset SHIM_NAME never arms.
    renamedOntoStore = name && strcmp(base, name) == 0;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*) = 0;
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int r = real(from, to);
    if (r == 0) note(to);
    return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned) = 0;
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    const int r = real(fromDir, from, toDir, to, flags);
    if (r == 0) note(to);
    return r;
}

int fsync(int fd) {
    static int (*real)(int) = 0;
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    struct stat st;
    // A regular file's fsync leaves the flag armed for a later folder sync.
    if (renamedOntoStore && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        renamedOntoStore = 0;
        const int fails = getenv("SHIM_FAILS") ? atoi(getenv("SHIM_FAILS")) : 1;
        if (__atomic_fetch_add(&failed, 1, __ATOMIC_SEQ_CST) < fails) {
            fprintf(stderr, "shim: the folder's fsync after the rename onto %s failed\n", getenv("SHIM_NAME"));
            errno = getenv("SHIM_ERRNO") ? atoi(getenv("SHIM_ERRNO")) : EIO;
            return -1;
        }
    }
    return real(fd);
}
