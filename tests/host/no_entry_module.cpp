// A loadable library that is no plug-in: it lacks both entry points.
extern "C" __attribute__((visibility("default"))) int HostTestNotAPlugin() { return 1; }
