#pragma once
// Where the game's files live, and the file operations every layer shares.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Sha256.h"

namespace platform {

// The read-only resource folder: $BRONDIX_RESOURCES, else "Resources" next to the executable.
std::string bundlePath();
// The player's writable folder: $BRONDIX_DOCUMENTS, else $XDG_DATA_HOME/brondix/Documents
// (~/.local/share/brondix/Documents). Made when a folder is first named (makeFolder; one line when
// it cannot be); later calls touch no disk, so any thread may ask for it at any moment.
std::string documentsPath();
// Makes a folder and its parents as documentsPath does (step "mkdir", once a call): 0 when it is
// there, `made` telling whether this call made the folder itself (so it holds nothing); else the
// errno, with `at` the path the system refused: the folder, a parent, or a part of the path that is
// a file (ENOTDIR).
int makeFolder(const std::string& dir, bool* made = nullptr, std::string* at = nullptr);

// A plain file name joined to its folder; "" when the name is not plain (see isPlainFileName).
std::string resourcePath(const std::string& name);
std::string documentPath(const std::string& name);

// A base name that cannot leave its folder: not empty, no "/", not "." or "..", no NUL.
bool isPlainFileName(const std::string& name);
// A relative path that stays below its folder ("pages/sheet.png"): not empty, not absolute, no ".."
// component, no NUL, not naming a folder (a trailing "/" or ".").
bool isPathBelowFolder(const std::string& path);

// Writes a temporary file in the same folder, syncs it and renames it over `path`, so the old file
// is either kept whole or replaced whole; a folder this program may not open for its sync (write but
// no read permission) holds the file all the same, with one line. Logs one line and answers false on
// failure, also when the
// old file's permissions cannot be looked up (it keeps them). The temporary is named
// ".<name>.brondix-tmp-XXXXXX", a name only this program writes, and is locked while it is written:
// such a file of the same path that nobody holds (a write that was killed) is removed, and no other.
bool atomicWriteFile(const std::string& path, const std::string& bytes);
// Gives the file at `path` the second name `target` without taking it from its place and without
// replacing anything at `target`: a hard link, or a synced copy where the file system has none; the
// folder is synced after. A symlink at `path` is followed: what is kept is the file it names, never a
// second link to it (which a write through the link would then replace); `target` belongs beside
// that file (fileBehind). Answers 0, or the errno (EEXIST when `target` is taken); a folder's sync
// that fails takes the new name back.
int keepFileAs(const std::string& path, const std::string& target);
// The file a path names: the path itself, or, for a symlink, the file it leads to (resolved
// whole). Empty, errno set, when the link leads nowhere or cannot be followed.
std::string fileBehind(const std::string& path);
// The last number of the names a damaged file is kept aside under.
constexpr int kLastAsideNumber = 999;
// The names a damaged file of the game's is kept aside under, in the order tried: "<path>.corrupt",
// then ".corrupt.1" to ".corrupt.999".
std::string asideName(const std::string& path, int number);
// Renames `from` to `to` unless `to` is taken (EEXIST): the kernel's no-replace rename; where the
// file system has none, a second name (which never replaces one) and then the first name's removal;
// where it has no hard links either (or `from` is a folder), a look just before the rename. Answers
// 0 or the errno; a symlink moves as it is.
int renameNoReplace(const std::string& from, const std::string& to);
// Renames the file at `path` to the first of its aside names that is free, never over one taken (a
// symlink at `path` moves as it is). Answers the name, or "" with the errno in `error`; `full` tells
// that every name was taken.
std::string moveAside(const std::string& path, bool* full, int* error);
// A call the system interrupts (EINTR) is tried again at once, this many times in a row at most;
// past that it is a failed call like any other. Every call of a write is (a close is never repeated:
// the descriptor is gone whatever it answers).
constexpr int kMaxInterruptedCalls = 100;

// For tests: asked before each step of the writes above and below ("aside", "link", "create", "write"
// before each write call, "chmod", "sync", "close written", "check", "rename"; "stat" for the old
// file's permissions; "open folder" and "sync folder" for a folder's sync after a rename or a link;
// "no-replace rename" for the kernel's, where failing with EINVAL plays a file system without it, and
// "link" for its fallback; "mkdir" for makeFolder, only where the folder is missing) and of the reads below
// ("stat", "open", "fstat", "read", "close") with the path; answering false fails the step with the
// errno the hook set, EIO when it set none. "eof", asked before each read call after "read",
// answered false makes that call find the end of the file, as a file cut short while it is read
// does. Null (the default) lets every step run.
using FileStepHook = bool (*)(const char* step, const std::string& path);
void setFileStepHook(FileStepHook hook);
// The same question for a step of a file another part writes (a transfer's temporary: "write",
// "sync", "close"): true lets it run; false fails it, with errno set.
bool fileStepRuns(const char* step, const std::string& path);

// What fstat said of a file as it was read: the same file, size, and modification and change
// times. A file nobody changed meanwhile gives the same stamp at every read; the change time also
// moves when a rewrite sets the modification time back (`cp -p`, `rsync -t --inplace`).
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedSeconds = 0;
    long long modifiedNanoseconds = 0;
    long long changedSeconds = 0;
    long long changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The bytes a file held as far as a writer compares them: their size and SHA-256.
struct FileDigest {
    long long size = 0;
    Sha256Digest sha{};
    bool operator==(const FileDigest&) const = default;
};
FileDigest digestOf(const std::string& bytes);
// A file as a program read or wrote it: its stamp then, and its bytes.
struct KnownFile {
    FileStamp stamp;
    FileDigest digest;
};
// What a program that read a file and writes it back expects at its path: nothing (nullopt: it found
// none, or set the file aside), or the file it read or wrote last.
using FileExpectation = std::optional<KnownFile>;
// Changed: another program put other bytes at the path; Removed: the file expected there is gone;
// NotSynced: the new file is in place but its folder's sync failed, so a crash may undo it: a
// failed write all the same, only the next write's check must expect the new file.
enum class ReplaceOutcome { Replaced, Failed, Changed, Removed, NotSynced };
// Removes the regular files of `folder` whose names `matches` takes and that nobody holds locked: a
// program writing a file of its own there holds it locked until it is in place (a transfer's partial
// file, a temporary of atomicWriteFile), so one that can be locked was left by a process that was
// killed, or is in place. Links, folders and other kinds of file stay. Answers how many went.
size_t removeUnlockedFiles(const std::string& folder, const std::function<bool(const std::string& name)>& matches);
// removeUnlockedFiles of the partial files of downloads ("<name>.part" and six letters or digits).
void removeStaleDownloads(const std::string& folder);

// atomicWriteFile for a file the program read before: the temporary file, written and synced, takes
// the path only when the path still holds what `expected` says, looked at just before the rename
// (step "check"). A stamp that differs is no change when the bytes there are the ones expected (a
// touch, a chmod, a link, a copy of the same bytes). Changed or Removed, with no line (the caller
// says what it means), when another program put other bytes there or took the file away: what is
// there stays, and the temporary file goes. A symlink at the path is written through: the temporary
// goes beside the link's target and replaces it, the link stays; a link to nothing is Removed. On
// Replaced and NotSynced, `written` gets the new file as it is in place (the rename changes its change
// time), for the next write's check; on Failed and NotSynced, `sysError` gets the errno (one line logged).
ReplaceOutcome replaceFileIf(const std::string& path, const std::string& bytes, const FileExpectation& expected,
                             KnownFile* written, int* sysError = nullptr);

// The readers below tell why they failed in `sysError` too: ENOENT when there is no such file, the
// errno of any other call that failed (the file may be there and whole: the system did not answer),
// or 0 when the file was read and refused for what it is (not a regular file, over the limit).

// Opens a file for reading only when it is a regular file (a symlink is followed): a FIFO, a device,
// a socket or a folder is refused before it is opened, and the open itself cannot block, so nothing
// waits on a pipe nobody writes or reads a device forever. Answers a blocking, close-on-exec
// descriptor, or -1 with the reason in `error` ("file not found", "not a regular file", or the
// system's words).
int openRegularFile(const std::string& path, std::string* error = nullptr, int* sysError = nullptr);
// The same as a stdio stream ("rb"); nullptr on refusal.
FILE* fopenRegularFile(const std::string& path, std::string* error = nullptr);
// The whole file, or nullopt with the reason when it cannot be read (see openRegularFile) or holds
// more than `maxBytes`: the size is checked before anything is allocated, and a file that grows
// while it is read is refused as soon as it passes the limit. Each caller sets the limit from the
// largest file it can legitimately meet. A read is whole only when it ends where the size fstat gave
// says and its stamp did not change meanwhile; any other end (a file rewritten while it is read, a
// folder whose size is stale) is a failed call, EIO: "read cut short at N of its M bytes", "changed
// while it was read", never bytes to decode. `stamp`, when given, gets the file's stamp at the open
// whenever a regular file was opened (also when it is refused for its size).
std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes, std::string* error = nullptr,
                                         int* sysError = nullptr, FileStamp* stamp = nullptr);
// readFileBytes for a file the program reads and later writes over (a store, a recording): a read
// that fails for the system (not ENOENT, not a refusal; a read that is not whole too) is tried once
// more. A caller that still gets such a failure must not write over the file: it may be whole, and
// it is read next time.
std::optional<std::string> readSavedFile(const std::string& path, size_t maxBytes, std::string* error, int* sysError,
                                         FileStamp* stamp = nullptr);
// Whether some program (this one included) holds the file open for writing, as far as the system
// tells: false when nobody does, and when the system cannot tell (no such file, a file system or
// owner that takes no leases, a network file system; see leaseRefusalMeansWriters).
bool isOpenForWriting(const std::string& path);
// Whether a read lease refused (EAGAIN) on a file system of this type (statfs's f_type) means that
// a writer holds the file: a network file system refuses one also for want of what its server
// grants (a delegation, an oplock), and cannot see another machine's writers anyway.
bool leaseRefusalMeansWriters(unsigned long fileSystemType);
// Whether readFileBytes refused a file for its size (its reason given).
bool isOverLimit(const std::string& why);

// What a look at a path found. Only "no such file" (ENOENT) is Absent; any other failure of the look
// is Failed, its errno in `sysError`: the file may well be there.
enum class FileLook { Present, Absent, Failed };
// `stamp`, when given, gets the stamp of a file Present.
FileLook lookAtFile(const std::string& path, int* sysError = nullptr, FileStamp* stamp = nullptr);
// Present only: a failed look answers false too. For files the program only reads (the bundle's);
// a file it writes over is looked at with lookAtFile.
bool fileExists(const std::string& path);

}  // namespace platform
