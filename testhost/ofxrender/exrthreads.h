#pragma once
// The pool of threads OpenEXR reads and writes a file's chunks on (SetExrThreads and ExrThreads,
// imageio.h, set and tell its size).
namespace ofxrender
{

// Sizes the pool for the CPUs this process may use, before the first EXR file is read or written,
// unless SetExrThreads came first.
void SetExrThreadsOnce();

}  // namespace ofxrender
