// Preloaded into quenlar-bench to weigh the looks for what an interrupted
// save left beside a file: those looks answer "none" at once, without the
// kernel, and everything else runs unchanged. Only for measuring; a real
// save must look.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

extern "C" int lstat(const char* path, struct stat* st) {
  if (std::strstr(path, ".quenlar-")) {
    errno = ENOENT;
    return -1;
  }
  using Lstat = int (*)(const char*, struct stat*);
  static const auto real = reinterpret_cast<Lstat>(dlsym(RTLD_NEXT, "lstat"));
  return real(path, st);
}
