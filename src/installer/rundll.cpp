// qxrundll: runs an entry point of a library in a process of its own.
//   qxrundll <library>,<entry> [arguments...]
// The entry is called as entry(window, instance, arguments, show) with the remaining arguments joined by
// blanks; it ends the process itself. A library or entry that cannot be found ends the run with status 1.
#include <dlfcn.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qxrundll <library>,<entry> [arguments...]\n");
        return 1;
    }
    std::string request = argv[1];
    std::size_t comma = request.rfind(',');
    if (comma == std::string::npos) {
        std::fprintf(stderr, "qxrundll: no entry point given in \"%s\"\n", argv[1]);
        return 1;
    }
    std::string library = request.substr(0, comma), entry = request.substr(comma + 1);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "qxrundll: cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 1;
    }
    using Entry = void (*)(void*, void*, char*, int);
    auto call = reinterpret_cast<Entry>(::dlsym(handle, entry.c_str()));
    if (!call) {
        std::fprintf(stderr, "qxrundll: no entry point %s in %s\n", entry.c_str(), library.c_str());
        return 1;
    }
    std::string arguments;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) arguments += ' ';
        arguments += argv[i];
    }
    call(nullptr, handle, arguments.data(), 1);
    return 0;
}
