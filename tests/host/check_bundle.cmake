# Reads a bundle's dynamic section and fails unless:
# - its dynamic symbol table defines exactly the two entry points;
# - with STATIC_RUNTIME, it needs no shared library but the C library's (libc, libm, the loader,
#   and on older systems libpthread, libdl and librt) and no symbol version but the C library's
#   (GLIBC_*): no libstdc++ or libgcc_s, no GLIBCXX, CXXABI or GCC version, so that it loads in a
#   host that brought an older C++ runtime of its own; and it leaves no symbol for the host's C++
#   runtime to supply, weak or not (a weak one binds the host's runtime where there is one, and
#   is null where there is none), but the transactional-memory hooks every GCC-built library
#   carries (_ITM_*, and the transactional clones of new and delete, _ZGTt*) and the profiler's
#   __gmon_start__. Every other symbol it needs is the C library's, by its GLIBC version.
# NM and READELF are the tools of the binutils that built it.

# What a tool prints of the bundle; a tool that fails ends the test.
function(tool_output var)
  execute_process(COMMAND ${ARGN} ${BINARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed on ${BINARY}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

tool_output(out ${NM} -D --defined-only)
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(faults "")
if(NOT names STREQUAL "OfxGetNumberOfPlugins;OfxGetPlugin")
  string(APPEND faults "exported symbols other than the two entry points: ${names}\n")
endif()

if(STATIC_RUNTIME)
  tool_output(dyn ${READELF} -d -W)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed_lines "${dyn}")
  set(needed "")
  foreach(line ${needed_lines})
    string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" lib "${line}")
    list(APPEND needed ${lib})
    if(NOT lib MATCHES "^((libc|libm|libpthread|libdl|librt)\\.so\\.[0-9]+|ld-linux(-x86-64)?\\.so\\.2)$")
      string(APPEND faults "needs ${lib}\n")
    endif()
  endforeach()
  if(NOT needed)
    string(APPEND faults "no NEEDED entry read from readelf's output\n")
  endif()

  tool_output(undefined ${NM} -D --undefined-only)
  string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
  foreach(line ${lines})
    string(REGEX REPLACE "^ *[A-Za-z] " "" name "${line}")
    if(name MATCHES "@")
      continue()  # bound to a version: the version check below names any that is not the C library's
    endif()
    if(NOT name MATCHES "^(_ITM_|_ZGTt)" AND NOT name STREQUAL "__gmon_start__")
      string(APPEND faults "leaves ${name} for the host's runtime to supply (${line})\n")
    endif()
  endforeach()

  tool_output(ver ${READELF} -V -W)
  # only the versions it needs, not those it defines
  string(FIND "${ver}" "Version needs section" at)
  if(at LESS 0)
    string(APPEND faults "no version needs section\n")
  else()
    string(SUBSTRING "${ver}" ${at} -1 ver)
    string(REGEX MATCHALL "Name: [^ \n]+" versions "${ver}")
    foreach(v ${versions})
      string(REPLACE "Name: " "" v "${v}")
      if(NOT v MATCHES "^GLIBC_[0-9A-Z_.]+$")
        string(APPEND faults "needs the symbol version ${v}\n")
      endif()
    endforeach()
  endif()
endif()

if(faults)
  message(FATAL_ERROR "${BINARY}:\n${faults}")
endif()
