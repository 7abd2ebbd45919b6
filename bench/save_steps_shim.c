// For bench/store_folders.py (LD_PRELOAD): a step of the saves in the folder $SHIM_FOLDER, from its
// $SHIM_NTH (1) call on, $SHIM_TIMES (1) times: SIGKILL before the call ($SHIM_DO=kill), or the call
// failed with the errno $SHIM_DO (a number) without being made (a close is made, then answers the
// error, as Linux's does). Steps ($SHIM_STEP): create (mkostemp), write, chmod, fsync, close (of a
// file made there), rename (onto a name there), noreplace (renameat2 with RENAME_NOREPLACE), link,
// open folder, folder sync. $SHIM_DO=pause:MS holds the call MS ms instead, then makes it. With
// $SHIM_MATCH, only the files whose names hold it count (a store's temporaries, a rename onto it).
// Each hit is said on stderr. Besides, every call of the step $SHIM_ALWAYS fails with the errno
// $SHIM_ALWAYS_ERRNO, unsaid (a file system without a call).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kNone, kFile, kFolder };
static unsigned char kinds[65536];  // what each descriptor is, as this shim saw it made
static int calls = 0;

static int matches(const char* path) {
    const char* match = getenv("SHIM_MATCH");
    return !match || strstr(path, match) != NULL;
}

static int inFolder(const char* path, int itself) {
    const char* folder = getenv("SHIM_FOLDER");
    if (!folder || !path) return 0;
    const size_t n = strlen(folder);
    if (strncmp(path, folder, n) != 0) return 0;
    return itself ? path[n] == '\0' : path[n] == '/';
}

static void mark(int fd, int kind) {
    if (fd >= 0 && fd < 65536) __atomic_store_n(&kinds[fd], (unsigned char)kind, __ATOMIC_SEQ_CST);
}

static int kindOf(int fd) { return fd >= 0 && fd < 65536 ? __atomic_load_n(&kinds[fd], __ATOMIC_SEQ_CST) : kNone; }

// 0: the call goes ahead; else the errno it fails with (a kill never comes back).
static int hit(const char* step) {
    const char* always = getenv("SHIM_ALWAYS");
    if (always && strcmp(always, step) == 0)
        return getenv("SHIM_ALWAYS_ERRNO") ? atoi(getenv("SHIM_ALWAYS_ERRNO")) : EIO;
    const char* wanted = getenv("SHIM_STEP");
    if (!wanted || strcmp(wanted, step) != 0) return 0;
    const int nth = getenv("SHIM_NTH") ? atoi(getenv("SHIM_NTH")) : 1;
    const int times = getenv("SHIM_TIMES") ? atoi(getenv("SHIM_TIMES")) : 1;
    const int call = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    if (call < nth || call >= nth + times) return 0;
    const char* what = getenv("SHIM_DO") ? getenv("SHIM_DO") : "kill";
    if (strcmp(what, "kill") == 0) {
        fprintf(stderr, "shim: killed at %s %d\n", step, call);
        fflush(stderr);
        kill(getpid(), SIGKILL);
    }
    if (strncmp(what, "pause:", 6) == 0) {
        fprintf(stderr, "shim: paused at %s %d\n", step, call);
        fflush(stderr);
        usleep((useconds_t)atoi(what + 6) * 1000);
        return 0;
    }
    fprintf(stderr, "shim: %s %d failed with %s\n", step, call, strerror(atoi(what)));
    return atoi(what);
}

#define REAL(name)                       \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static int failed(int err) {
    errno = err;
    return -1;
}

static int made(int (*real)(char*, int), char* template, int flags) {
    const int err = inFolder(template, 0) && matches(template) ? hit("create") : 0;
    if (err) return failed(err);
    const int fd = real(template, flags);
    if (inFolder(template, 0) && matches(template)) mark(fd, kFile);
    return fd;
}

int mkostemp(char* template, int flags) {
    REAL(mkostemp);
    return made(real_mkostemp, template, flags);
}

int mkostemp64(char* template, int flags) {
    REAL(mkostemp64);
    return made(real_mkostemp64, template, flags);
}

// The folder opened for its sync (an unnamed file made in it is no open of it).
static int isFolderOpen(const char* path, int flags) {
    return (flags & O_DIRECTORY) && (flags & __O_TMPFILE) != __O_TMPFILE && inFolder(path, 1);
}

static int opened(int fd, const char* path, int flags) {
    if (fd >= 0) mark(fd, isFolderOpen(path, flags) ? kFolder : kNone);
    return fd;
}

static int folderOpenFails(const char* path, int flags) { return isFolderOpen(path, flags) ? hit("open folder") : 0; }

#define OPEN_MODE                                    \
    mode_t mode = 0;                                 \
    if (flags & (O_CREAT | __O_TMPFILE)) {           \
        va_list args;                                \
        va_start(args, flags);                       \
        mode = va_arg(args, mode_t);                 \
        va_end(args);                                \
    }

int open(const char* path, int flags, ...) {
    OPEN_MODE
    REAL(open);
    const int err = folderOpenFails(path, flags);
    return err ? failed(err) : opened(real_open(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
    OPEN_MODE
    REAL(open64);
    const int err = folderOpenFails(path, flags);
    return err ? failed(err) : opened(real_open64(path, flags, mode), path, flags);
}

int openat(int dir, const char* path, int flags, ...) {
    OPEN_MODE
    REAL(openat);
    const int err = dir == AT_FDCWD ? folderOpenFails(path, flags) : 0;
    return err ? failed(err) : opened(real_openat(dir, path, flags, mode), dir == AT_FDCWD ? path : "", flags);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    REAL(write);
    const int err = kindOf(fd) == kFile ? hit("write") : 0;
    return err ? failed(err) : real_write(fd, bytes, size);
}

int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    const int err = kindOf(fd) == kFile ? hit("chmod") : 0;
    return err ? failed(err) : real_fchmod(fd, mode);
}

int fsync(int fd) {
    REAL(fsync);
    const int kind = kindOf(fd);
    const int err = kind != kNone ? hit(kind == kFile ? "fsync" : "folder sync") : 0;
    return err ? failed(err) : real_fsync(fd);
}

int close(int fd) {
    REAL(close);
    const int kind = kindOf(fd);
    mark(fd, kNone);
    const int err = kind == kFile ? hit("close") : 0;
    const int r = real_close(fd);
    return err ? failed(err) : r;
}

int rename(const char* from, const char* to) {
    REAL(rename);
    const int err = inFolder(to, 0) && matches(to) ? hit("rename") : 0;
    return err ? failed(err) : real_rename(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    REAL(renameat2);
    const int ours = toDir == AT_FDCWD && inFolder(to, 0) && matches(to);
    const int err = ours ? hit(flags & RENAME_NOREPLACE ? "noreplace" : "rename") : 0;
    return err ? failed(err) : real_renameat2(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    REAL(link);
    const int err = inFolder(to, 0) && matches(to) ? hit("link") : 0;
    return err ? failed(err) : real_link(from, to);
}
