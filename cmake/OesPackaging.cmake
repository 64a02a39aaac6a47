# What `cmake --install` puts where (folders in cmake/OesInstallDirs.cmake),
# the run paths that let an installed tree work wherever it is put, and the
# packages CPack makes of it: three Debian packages on Linux, one ZIP on
# Windows. Each install component is one package:
#
#   oesplugin  the plug-in module, libzmbase and libzmsignwrapper, the headers
#   softoes    the software component and softoes-util
#   oeshost    the host program
#
# Tests, benchmarks, fuzzers and the static libraries are not installed.

set(OES_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Run paths: relative to the file itself ($ORIGIN), never the build tree's.
if(NOT WIN32)
  oes_install_relative(bin_to_platform ${CMAKE_INSTALL_BINDIR} ${OES_INSTALL_PLATFORMDIR})
  set_target_properties(oesplugin zmsignwrapper PROPERTIES INSTALL_RPATH "$ORIGIN")
  foreach(program oeshost softoes-util)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_platform}")
    endif()
  endforeach()
endif()

install(TARGETS zmbase zmsignwrapper
  RUNTIME DESTINATION ${OES_INSTALL_PLATFORMDIR} COMPONENT oesplugin
  LIBRARY DESTINATION ${OES_INSTALL_PLATFORMDIR} COMPONENT oesplugin
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT oesplugin)
install(TARGETS oesplugin LIBRARY DESTINATION ${OES_INSTALL_PLATFORMDIR} COMPONENT oesplugin)
# Everything a host builds on (the host interfaces, the base and utility
# classes they use, the provider collection) and what a component implements
# (the OES C interface).
install(DIRECTORY ${OES_INCLUDE_DIR}/ DESTINATION ${OES_INSTALL_INCLUDEDIR} COMPONENT oesplugin
  FILES_MATCHING PATTERN "*.h")
if(NOT WIN32)
  oes_install_relative(OESPLUGIN_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${OES_INSTALL_PLATFORMDIR})
  oes_install_relative(OESPLUGIN_PC_INCLUDEDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${OES_INSTALL_INCLUDEDIR})
  configure_file(${OES_PACKAGING_DIR}/oesplugin.pc.in ${PROJECT_BINARY_DIR}/oesplugin.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/oesplugin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT oesplugin)
endif()

# The packages of this build, its programs, and the package of each.
set(OES_PACKAGES oesplugin)
set(OES_PROGRAMS)
if(TARGET softoes)
  # The component is loaded, never linked against: its import library stays out.
  install(TARGETS softoes
    RUNTIME DESTINATION ${OES_INSTALL_COMPONENTDIR} COMPONENT softoes
    LIBRARY DESTINATION ${OES_INSTALL_COMPONENTDIR} COMPONENT softoes
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT softoes EXCLUDE_FROM_ALL)
  install(TARGETS softoes-util RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT softoes)
  list(APPEND OES_PACKAGES softoes)
  list(APPEND OES_PROGRAMS softoes-util)
  set(OES_PACKAGE_OF_softoes-util softoes)
endif()
if(TARGET oeshost)
  install(TARGETS oeshost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT oeshost)
  list(APPEND OES_PACKAGES oeshost)
  list(APPEND OES_PROGRAMS oeshost)
  set(OES_PACKAGE_OF_oeshost oeshost)
endif()

# Man pages (scdoc) and shell completion; the check that they name every
# command and option of the programs' --help.
add_subdirectory(${PROJECT_SOURCE_DIR}/docs/man ${PROJECT_BINARY_DIR}/docs/man)

if(NOT WIN32)
  # The Debian changelog decides the package revision; its newest entry must
  # be this version.
  file(STRINGS ${OES_PACKAGING_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^oesplugin \\(([^)-]+)-([^)]+)\\)")
    message(FATAL_ERROR "packaging/debian/changelog: the first line is not \"oesplugin (VERSION-REVISION) ...\"")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog: the newest entry is ${CMAKE_MATCH_1}, the project is "
                        "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
  endif()
  set(OES_DEBIAN_REVISION ${CMAKE_MATCH_2})
  set(OES_DEBIAN_VERSION ${PROJECT_VERSION}-${OES_DEBIAN_REVISION})

  # Debian wants the changelog compressed, reproducibly (no name, no time).
  find_program(OES_GZIP gzip REQUIRED)
  set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${OES_GZIP} -9nc ${OES_PACKAGING_DIR}/debian/changelog > ${changelog_gz}
    DEPENDS ${OES_PACKAGING_DIR}/debian/changelog
    VERBATIM)
  add_custom_target(oes_changelog ALL DEPENDS ${changelog_gz})
  foreach(package ${OES_PACKAGES})
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    install(FILES ${OES_PACKAGING_DIR}/debian/copyright DESTINATION ${docdir} COMPONENT ${package})
    install(FILES ${changelog_gz} DESTINATION ${docdir} COMPONENT ${package})
    # The lintian tags that cannot apply to these packages, each with its reason.
    set(OES_PACKAGE ${package})
    configure_file(${OES_PACKAGING_DIR}/debian/lintian-overrides.in ${PROJECT_BINARY_DIR}/packaging/lintian/${package}
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian/${package}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${package})
  endforeach()
else()
  install(FILES ${OES_PACKAGING_DIR}/windows/README-windows.txt DESTINATION . COMPONENT oesplugin)
  # The DLLs and programs carry the libraries below linked in: their
  # licences go with them, from the Debian packages the build took them
  # from (OpenSSL, zlib, libzip, pugixml and utf8proc from their source
  # packages, the run-times from the cross compiler).
  install(FILES ${OES_PACKAGING_DIR}/debian/copyright DESTINATION licenses RENAME oesplugin.txt COMPONENT oesplugin)
  foreach(entry openssl=libssl-dev zlib=zlib1g libzip=libzip4 pugixml=libpugixml1v5 utf8proc=libutf8proc2
                nlohmann-json=nlohmann-json3-dev cli11=libcli11-dev stb=libstb-dev mingw-w64=mingw-w64-i686-dev
                gcc-runtime=gcc-mingw-w64-base)
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 name)
    list(GET entry 1 package)
    if(EXISTS /usr/share/doc/${package}/copyright)
      install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name}.txt COMPONENT oesplugin)
    else()
      message(WARNING "/usr/share/doc/${package}/copyright not found: the ZIP lacks the licence of ${name}")
    endif()
  endforeach()
  # The full texts those files refer to.
  foreach(text Apache-2.0 GPL-3)
    install(FILES /usr/share/common-licenses/${text} DESTINATION licenses RENAME ${text}.txt COMPONENT oesplugin)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME oesplugin)
set(CPACK_PACKAGE_VENDOR "oesplugin developers")
set(CPACK_PACKAGE_CONTACT "oesplugin developers <dev@oesplugin.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Installed files carry no debug information (and so no build paths).
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${OES_PACKAGES})

if(WIN32)
  # One ZIP: bin/ (programs and DLLs, to go beside the host application),
  # include/, lib/ (import libraries) and README-windows.txt.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME oesplugin-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${OES_DEBIAN_REVISION})
  set(CPACK_DEBIAN_PACKAGE_SOURCE oesplugin)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Dependencies on Debian's libraries come from dpkg-shlibdeps; the
  # platform libraries are found where the build made them, and the package
  # that holds them is named below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/platform/zmbase
      ${PROJECT_BINARY_DIR}/platform/zmsignwrapper)
  set(same_version "oesplugin (= ${OES_DEBIAN_VERSION})")

  set(CPACK_DEBIAN_OESPLUGIN_PACKAGE_NAME oesplugin)
  set(CPACK_DEBIAN_OESPLUGIN_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_OESPLUGIN_DESCRIPTION
      "OFD host plug-in for electronic seals and signatures
The plug-in a document application loads to reach OES seal components:
it resolves providers, pools their sessions and forwards every seal and
signature operation of the host's device interface to them.
.
This package holds the plug-in module, the platform libraries it shares
with the host (libzmbase, libzmsignwrapper) and the headers a host or an
OES component is built with.")

  set(CPACK_DEBIAN_SOFTOES_PACKAGE_NAME softoes)
  set(CPACK_DEBIAN_SOFTOES_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_SOFTOES_PACKAGE_DEPENDS "${same_version}")
  # Opened at run time, for time-stamps from a TSA over HTTP.
  set(CPACK_DEBIAN_SOFTOES_PACKAGE_RECOMMENDS libcurl4)
  set(CPACK_COMPONENT_SOFTOES_DESCRIPTION
      "software OES seal component with SM2 and SM3
An OES component that keeps its seals, SM2 keys and certificates in a
store directory and signs and verifies with SM2/SM3, loaded by a host like
a vendor's component.
.
This package holds the component and softoes-util, the tool that creates
and administers its store.")

  set(CPACK_DEBIAN_OESHOST_PACKAGE_NAME oeshost)
  set(CPACK_DEBIAN_OESHOST_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_OESHOST_PACKAGE_DEPENDS "${same_version}")
  set(CPACK_DEBIAN_OESHOST_PACKAGE_RECOMMENDS softoes)
  set(CPACK_COMPONENT_OESHOST_DESCRIPTION
      "sign and verify OFD documents through OES components
A host program that loads the oesplugin module as a document application
does, and through it lists, signs and verifies the signatures and stamps of
OFD documents, and lists, shows and uses the seals of OES components.")
endif()

include(CPack)
