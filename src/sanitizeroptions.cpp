// Address sanitizer options of every program in a checking build.
//
// At exit the leak checker scans each thread's dynamically allocated TLS blocks. It takes the
// bounds of a block that starts 16 bytes into a page from a header that older C libraries put
// there; this one does not, so such a block (the GL driver's, say, depending on where the heap
// happens to put it) gets bounds that cannot be read and the check dies ("Tracer caught signal
// 11"). Without watching the TLS look-ups the blocks are still scanned: the dynamic linker
// allocates them, and what it allocates counts as reachable.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
