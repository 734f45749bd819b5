#include "cli/CommandLine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// The directory the running executable is in (not the current one).
std::string executableDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

} // namespace

int main(int argc, char *argv[])
{
    // With arguments a command runs on the console: no window, no display needed, and none
    // of the GUI libraries loaded (they would take most of its start-up).
    if (argc > 1)
        return CommandLine::run(argc, argv);

    // The window's module: beside the executable in the build tree, in the library
    // directory once installed. Only these two places, never a search path.
    const std::string dir = executableDirectory();
    const std::string places[] = {dir + "/tessarin-window.so",
                                  dir + "/" TESSARIN_WINDOW_MODULE_DIR "/tessarin-window.so"};
    std::string why;
    for (const std::string &place : places) {
        if (access(place.c_str(), F_OK) != 0)
            continue;
        void *module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = dlerror();
            continue;
        }
        using Entry = int (*)(int, char **);
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, "tessarin_window_main")))
            return entry(argc, argv);
        why = dlerror();
    }
    std::fprintf(stderr, "Tessarin: the window cannot be started: %s\n",
                 why.empty() ? "tessarin-window.so is missing" : why.c_str());
    return 1;
}
