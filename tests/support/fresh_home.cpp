// Every test program runs in a home of its own: before main() HOME and the XDG folders (config,
// data, state, cache and runtime) are pointed into a fresh temporary folder, which is removed
// when the program ends. No test reads or writes the home of whoever runs it, a Tackvelle the
// developer runs is never reached through the runtime folder, and every test finds what a new
// user's machine has there: nothing. Programs a test starts inherit the same folders.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

class FreshHome {
  public:
    FreshHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qx-home.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("fresh home: mkdtemp");
            std::abort();
        }
        root_ = pattern;
        ::setenv("HOME", folder("home", 0700).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder("config", 0700).c_str(), 1);
        ::setenv("XDG_DATA_HOME", folder("data", 0700).c_str(), 1);
        ::setenv("XDG_STATE_HOME", folder("state", 0700).c_str(), 1);
        ::setenv("XDG_CACHE_HOME", folder("cache", 0700).c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", folder("run", 0700).c_str(), 1);
    }
    // Only the process that made the folder removes it: a forked child that ends through exit()
    // leaves it to its parent.
    ~FreshHome() {
        if (::getpid() == owner_) ::nftw(root_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

  private:
    std::string folder(const char* name, mode_t mode) const {
        std::string path = root_ + '/' + name;
        if (::mkdir(path.c_str(), mode) != 0) {
            std::perror("fresh home: mkdir");
            std::abort();
        }
        return path;
    }

    std::string root_;
    pid_t owner_ = ::getpid();
};

const FreshHome freshHome;

}  // namespace
