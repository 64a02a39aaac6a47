// Symbol visibility for the base library. Everything else in a module is built
// hidden; the base library's classes are shared between host and plug-in.
#pragma once

#if defined(__GNUC__)
#define ZMBASE_API __attribute__((visibility("default")))
#else
#define ZMBASE_API
#endif
