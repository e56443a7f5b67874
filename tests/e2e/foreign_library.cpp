// A library from outside the system's folders, which a test preloads into a host to see that the
// priority service refuses a host with code in it that neither the system nor its folder gave.

extern "C" int quillmarsh_foreign_library_loaded() { return 1; }
