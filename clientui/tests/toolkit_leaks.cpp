// The X toolkit keeps blocks of its own (converters, the locale registry, resource tables)
// that destroying an application context does not free; they are not the client's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\nleak:libXt.so\n"; }
