// Symbol export for the platform libraries and the loadable modules.
// Everything else in a module is built hidden; the base library's classes are
// shared between host and plug-in.
//
// On ELF a symbol leaves its library when its visibility is default. On PE a
// DLL exports what is marked dllexport (and, when nothing is, GNU ld exports
// everything), and its users import it through dllimport; which of the two a
// header means is decided by the <target>_EXPORTS macro that CMake defines
// while it builds that shared library.
#pragma once

#if defined(_WIN32)
#define CA_DLL_EXPORT __declspec(dllexport)
#define CA_DLL_IMPORT __declspec(dllimport)
#elif defined(__GNUC__)
#define CA_DLL_EXPORT __attribute__((visibility("default")))
#define CA_DLL_IMPORT __attribute__((visibility("default")))
#else
#define CA_DLL_EXPORT
#define CA_DLL_IMPORT
#endif

// A C entry point of a loadable module (a plug-in's ZMInitPlugin, say).
#define CA_MODULE_ENTRY extern "C" CA_DLL_EXPORT

#if defined(zmbase_EXPORTS)
#define ZMBASE_API CA_DLL_EXPORT
#else
#define ZMBASE_API CA_DLL_IMPORT
#endif
