// The font library keeps caches it never frees; the leak checker of the sanitizer build is told
// to pass over them (the hook is only read when the program runs under it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
