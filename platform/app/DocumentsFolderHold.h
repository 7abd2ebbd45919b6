#pragma once
// One game per documents folder, for the whole process (platform/foundation/DocumentsLock.h).
namespace platform {

// Takes the documents folder's lock for the rest of the process, before anything reads or writes
// there. False when another game holds it: this one has said so in one line and ends, touching
// nothing there. The lock is the run's (DocumentsLock::forThisRun), kept before each write there.
bool holdDocumentsFolder();

}  // namespace platform
