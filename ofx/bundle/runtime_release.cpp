// Built only into bundles that carry their own copy of the C++ runtime (linked in statically).
// That copy sets aside an emergency buffer for exceptions (some 72 KB on x86-64) when the bundle
// is loaded and never gives it back by itself: a host that loads and unloads each plug-in to scan
// its folders, or runs under a memory checker, would lose it on every unload. The runtime's own
// release entry (the one memory checkers call at exit) returns it.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// Runs when the bundle is unloaded, or at exit while it is loaded, whether or not the host ever
// sent the load and unload actions. Destructors with a priority run after the bundle's static
// objects are destroyed, so nothing of the bundle can throw after the buffer is gone; a second
// call (from a checker at exit) finds nothing left to free.
__attribute__((destructor(101))) void ReleaseRuntimeMemory() { __gnu_cxx::__freeres(); }

}  // namespace
