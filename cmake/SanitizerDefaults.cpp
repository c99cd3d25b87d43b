// The sanitizer settings every program of an ASan build starts with; ASAN_OPTIONS, UBSAN_OPTIONS
// and LSAN_OPTIONS add to them or override them. A report ends the process with a failure
// (LeakSanitizer at exit), and a global read by another file's initialiser before its own
// has run is reported as well.

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
