// Test-only library, preloaded into raycases-export (LD_PRELOAD): just before
// each rename, the rename's target appears as an empty directory, as another
// export or a user could make it while an export runs. With
// RAYCASES_RENAME_FAILS_AT=N in the environment, nothing appears: the N-th
// rename fails with EIO instead, as a file system may fail it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc names them with underscores
extern "C" int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags)
{
    static const char *fails_at = std::getenv("RAYCASES_RENAME_FAILS_AT");
    static int renames;
    if (fails_at == nullptr) {
        (void)mkdir(to, 0777);
    } else if (++renames == std::strtol(fails_at, nullptr, 10)) {
        errno = EIO;
        return -1;
    }
    using renameat2_type = int (*)(int, const char *, int, const char *, unsigned int);
    static auto real = reinterpret_cast<renameat2_type>(dlsym(RTLD_NEXT, "renameat2"));
    return real(from_dir, from, to_dir, to, flags);
}
