// Sanitizer builds: leaks inside system libraries that Qt's platform plugins
// load (D-Bus, fontconfig) are not the viewer's. Programs the tests start get
// the same list through LSAN_OPTIONS (lsan.supp).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
