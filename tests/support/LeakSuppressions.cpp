// Sanitizer builds: leaks inside system libraries that Qt's platform and
// multimedia plugins load (D-Bus, Qt's D-Bus module, fontconfig, PulseAudio)
// are not the programs'. The same list as lsan.supp, which programs the tests
// start get through LSAN_OPTIONS (LeakSuppressionOptions()).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libQt6DBus.so\nleak:libfontconfig.so\nleak:libpulse.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
