# Run by `cmake --install`: the folders it makes for the bundles are readable by every user,
# whatever the installer's umask (mkdir applies it, so under umask 077 a root install would leave
# OFX/ and everything below it closed to the user a host runs as).
#   VORLANE_INSTALL_STEP before: notes every folder that installing into the destination
#                                (VORLANE_OFX_DEST, under the prefix when relative) will make;
#   VORLANE_INSTALL_STEP after:  opens those folders, and the bundles' own trees, to every user:
#                                read, and search for folders (chmod a+rX). Permissions are only
#                                added, and no folder that was there before is touched.
#
# Where file(INSTALL) puts a bundle, and so which folders it makes:
# - a relative destination (a relative prefix) is taken under the folder the install runs in,
#   CMAKE_CURRENT_BINARY_DIR (for cmake --install, its working folder), before DESTDIR goes in
#   front; a relative DESTDIR then leaves the path relative to that same working folder;
# - the path is made one leading folder at a time, as written: mkdir of "a", of "a/..", of
#   "a/../b", and so on. Neither ".." nor links are resolved first, so a prefix /x/na/../b makes
#   /x/na as well as /x/b, and ".." steps back from a folder just made to its parent.
if(VORLANE_INSTALL_STEP STREQUAL "before")
  set(dest "${VORLANE_OFX_DEST}")
  if(NOT IS_ABSOLUTE "${dest}")
    set(dest "${CMAKE_INSTALL_PREFIX}/${dest}")
  endif()
  if(NOT IS_ABSOLUTE "${dest}")
    set(dest "${CMAKE_CURRENT_BINARY_DIR}/${dest}")
  endif()
  set(dest "$ENV{DESTDIR}${dest}")
  if(NOT IS_ABSOLUTE "${dest}")
    set(dest "${CMAKE_CURRENT_BINARY_DIR}/${dest}")
  endif()
  set(VORLANE_OFX_DEST_FULL "${dest}")
  # The walk keeps the folder reached so far as a path without ".", ".." or links ("" for /), so
  # that a ".." is its parent, and each name is looked up on disk or among the folders to be made.
  set(VORLANE_OFX_MADE "")
  set(at "")
  set(rest "${dest}")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "/" slash)
    if(slash EQUAL -1)
      set(name "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${slash} name)
      math(EXPR slash "${slash} + 1")
      string(SUBSTRING "${rest}" ${slash} -1 rest)
    endif()
    if(name STREQUAL "" OR name STREQUAL ".")
      continue()
    endif()
    if(name STREQUAL "..")
      string(FIND "${at}" "/" slash REVERSE)
      if(slash GREATER 0)
        string(SUBSTRING "${at}" 0 ${slash} at)
      else()
        set(at "")
      endif()
      continue()
    endif()
    set(next "${at}/${name}")
    list(FIND VORLANE_OFX_MADE "${next}" made)
    if(made GREATER -1)
      set(at "${next}")
    elseif(EXISTS "${next}")
      file(REAL_PATH "${next}" at)
    else()
      list(APPEND VORLANE_OFX_MADE "${next}")
      set(at "${next}")
    endif()
  endwhile()
elseif(VORLANE_INSTALL_STEP STREQUAL "after" AND DEFINED VORLANE_OFX_DEST_FULL)
  set(bundles "")
  foreach(bundle Vorlane3 Vorlane3_Vectors)
    if(EXISTS "${VORLANE_OFX_DEST_FULL}/${bundle}.ofx.bundle")
      list(APPEND bundles "${VORLANE_OFX_DEST_FULL}/${bundle}.ofx.bundle")
    endif()
  endforeach()
  set(rc 0)
  if(VORLANE_OFX_MADE)
    execute_process(COMMAND chmod a+rX ${VORLANE_OFX_MADE} RESULT_VARIABLE rc)
  endif()
  if(rc EQUAL 0 AND bundles)
    execute_process(COMMAND chmod -R a+rX ${bundles} RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not make the installed bundles readable by every user (chmod: ${rc})")
  endif()
endif()
