/* A library under the cryptographic library's name that has none of its functions. */
int tvk_hollow_crypto(void) { return 0; }
