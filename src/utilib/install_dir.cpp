/*
 * Finds the installation directory from the environment or by climbing the folder tree from the
 * running executable.
 */
#include "utilib/install_dir.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace qx {

namespace fs = std::filesystem;

std::string share_beside(const fs::path& exe) {
    std::error_code ec;
    for (fs::path d = exe.parent_path(); !d.empty(); d = d.parent_path()) {
        if (fs::is_directory(d / "share" / "basen", ec)) return (d / "share").string();
        // A root directory is its own parent, so without this test the climb would never end
        // there.
        if (d == d.parent_path()) break;
    }
    return {};
}

std::string quivrdir() {
    if (const char* v = std::getenv("QUIVRDIR"); v && std::string_view(v).find_first_not_of(' ') != std::string_view::npos)
        return v;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : share_beside(exe);
}

} // namespace qx
