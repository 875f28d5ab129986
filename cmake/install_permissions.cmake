# Part of `cmake --install`: the folders it makes for the bundles are readable by every user,
# whatever the installer's umask (mkdir applies it, so under umask 077 a root install would leave
# OFX/ and everything below it closed to the user a host runs as).
#   VORLANE_INSTALL_STEP before: notes the first folder of the destination (VORLANE_OFX_DEST, under
#                                the prefix when relative) that does not exist yet;
#   VORLANE_INSTALL_STEP after:  opens that folder and all under it, and the bundles' own trees, to
#                                every user: read, and search for folders (chmod a+rX). Permissions
#                                are only added, and nothing above the folders it made is touched.
if(VORLANE_INSTALL_STEP STREQUAL "before")
  set(dest "${VORLANE_OFX_DEST}")
  if(NOT IS_ABSOLUTE "${dest}")
    set(dest "${CMAKE_INSTALL_PREFIX}/${dest}")
  endif()
  set(dest "$ENV{DESTDIR}${dest}")
  set(VORLANE_OFX_DEST_FULL "${dest}")
  set(VORLANE_OFX_MADE "")
  set(up "${dest}")
  while(NOT EXISTS "${up}")
    set(VORLANE_OFX_MADE "${up}")
    get_filename_component(parent "${up}" DIRECTORY)
    if(parent STREQUAL up)
      break()
    endif()
    set(up "${parent}")
  endwhile()
elseif(VORLANE_INSTALL_STEP STREQUAL "after" AND DEFINED VORLANE_OFX_DEST_FULL)
  set(open "")
  if(VORLANE_OFX_MADE)
    list(APPEND open "${VORLANE_OFX_MADE}")
  endif()
  foreach(bundle Vorlane3 Vorlane3_Vectors)
    if(EXISTS "${VORLANE_OFX_DEST_FULL}/${bundle}.ofx.bundle")
      list(APPEND open "${VORLANE_OFX_DEST_FULL}/${bundle}.ofx.bundle")
    endif()
  endforeach()
  if(open)
    execute_process(COMMAND chmod -R a+rX ${open} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not make the installed bundles readable by every user (chmod: ${rc})")
    endif()
  endif()
endif()
