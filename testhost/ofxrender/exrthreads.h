#pragma once
// The pool of threads OpenEXR reads and writes a file's chunks on.
namespace ofxrender
{

// OpenEXR reads and writes a file's chunks on threads of its own: as many as the CPUs this process
// may run on (its affinity), from the first EXR file read or written on. SetExrThreads sets another
// count for the reads and writes after it (1: the calling thread alone), ExrThreads the count in
// use. The bytes written are the same at any count.
void SetExrThreads(int threads);
int ExrThreads();

// Sizes the pool for the CPUs this process may use, before the first EXR file is read or written,
// unless SetExrThreads came first.
void SetExrThreadsOnce();

}  // namespace ofxrender
