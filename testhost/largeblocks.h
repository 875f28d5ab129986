#pragma once
// Memory for the host's large buffers: frames and the plug-in's work memory. A fresh page costs a
// fault when it is first touched, and an HD frame spans thousands of 4 KB pages; blocks of
// kLargeBlockBytes and more are mapped in whole runs of 2 MB that the system may back with huge
// pages, one fault each.
#include <cstddef>

namespace testhost {

const std::size_t kLargeBlockBytes = std::size_t(2) << 20;

// At least `bytes` bytes, all zero; null when the system has no more. Free with FreeZeroedBlock
// and the same size.
void* AllocZeroedBlock(std::size_t bytes);
void FreeZeroedBlock(void* p, std::size_t bytes);

}  // namespace testhost
