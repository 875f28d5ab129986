#pragma once
// Whether this build takes the long test tables in their short form (the sanitizer and 32-bit
// runs: see tests/CMakeLists.txt). A short table still takes every pixel type, channel count and
// mode once, with 1 and with 8 CPUs, and pins its own hashes; the whole tables run natively.
#ifdef VORLANE_SHORT_TABLES
constexpr bool kShortTables = true;
#else
constexpr bool kShortTables = false;
#endif
