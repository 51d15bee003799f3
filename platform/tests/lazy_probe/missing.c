/* Stubs are made from this library under the probe library's soname, which lacks the function. */
int probe_missing(void) { return 1; }
