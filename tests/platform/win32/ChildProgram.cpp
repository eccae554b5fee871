// A tiny program that the platform tests start: "write FILE ARG..." writes its arguments, one a line,
// into FILE, so a test sees exactly how the command line was split. It also serves as a stripped
// program to add resources to.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "write") != 0) return 2;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
