/* Stubs are made from this library under a soname no system has: the binding cannot load it. */
int probe_gone(void) { return 1; }
