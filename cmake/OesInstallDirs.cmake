# Where `cmake --install` puts each part, relative to the prefix
# (GNUInstallDirs: lib/<triplet> under /usr on Debian).
#
#   bin/                         oeshost, softoes-util
#   <libdir>/oesplugin/          the plug-in module and the platform libraries
#                                it and the programs share (libzmbase,
#                                libzmsignwrapper): private to the project
#   <libdir>/softoes/            the software component
#   include/oesplugin/           the headers a host or a component builds on
#
# On Windows everything that runs goes to bin/: the loader finds a
# program's DLLs beside it, not through a run path.
include(GNUInstallDirs)

if(WIN32)
  set(OES_INSTALL_PLATFORMDIR ${CMAKE_INSTALL_BINDIR})
  set(OES_INSTALL_COMPONENTDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(OES_INSTALL_PLATFORMDIR ${CMAKE_INSTALL_LIBDIR}/oesplugin)
  set(OES_INSTALL_COMPONENTDIR ${CMAKE_INSTALL_LIBDIR}/softoes)
endif()
set(OES_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/oesplugin)

# `to` (an install folder) as seen from `from` (another), for run paths and
# for the programs' own lookups; each relative to the prefix, or absolute.
function(oes_install_relative out from to)
  foreach(end from to)
    if(NOT IS_ABSOLUTE "${${end}}")
      set(${end} ${CMAKE_INSTALL_PREFIX}/${${end}})
    endif()
  endforeach()
  file(RELATIVE_PATH relative ${from} ${to})
  if(relative STREQUAL "")
    set(relative .)
  endif()
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# No build path in an installed file: __FILE__, which OpenSSL's allocation
# macros pass on, names the source relative to the tree. (Debug information
# keeps full paths, for debugging in the build tree; installing strips it.)
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
