// The four entry points of the library, the only names it exports. No exception leaves them: the
// installer actions report success on every path, the comparison ends its process.
#include "installer/module.hpp"

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

QX_EXPORT unsigned int ScanTable(unsigned int install) {
    try {
        return qx::module::ScanTable(install);
    } catch (...) {
        return 0;
    }
}

QX_EXPORT unsigned int CreateLinks(unsigned int install) {
    try {
        return qx::module::CreateLinks(install);
    } catch (...) {
        return 0;
    }
}

QX_EXPORT unsigned int RemoveLinks(unsigned int install) {
    try {
        return qx::module::RemoveLinks(install);
    } catch (...) {
        return 0;
    }
}

QX_EXPORT void CompareByCustomProperty(void* window, void* instance, char* commandLine, int show) {
    try {
        qx::module::CompareByCustomProperty(window, instance, commandLine, show);
    } catch (...) {
        qx::win::ExitProcess(1998);
    }
}

namespace {
// Runs when the library is loaded into a process, as the attach notification of the loader.
__attribute__((constructor)) void attach() {
    qx::module::DllMain(qx::win::moduleHandleOf(reinterpret_cast<const void*>(&attach)), 1, nullptr);
}
} // namespace
