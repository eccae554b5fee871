// Compiled into every program that uses the GTK front. In sanitizer builds the leak checker is not
// to report fontconfig's font caches: fontconfig keeps them for the life of the process and frees
// them only in FcFini, which GTK never calls. Other builds never call these functions.

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_options();

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
