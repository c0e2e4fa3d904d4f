// Test stand-in for the installer process: loads the library and calls one action with the install
// session, as the installer does; prints the action's result and exits with 0 when it was ERROR_SUCCESS.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qx_installer_host <library> <action>\n");
        return 2;
    }
    void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    auto action = reinterpret_cast<unsigned (*)(unsigned)>(::dlsym(lib, argv[2]));
    if (!action) return 2;
    unsigned r = action(1);
    std::printf("%u\n", r);
    return r == 0 ? 0 : 1;
}
