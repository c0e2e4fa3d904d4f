// The installation directory a program falls back to when QUIVRDIR is unset.
#include "utilib/install_dir.hpp"

#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "";
}

TEST(InstallDir, ShareBesideTheBuildOrInstallTree) {
    qx_test::scratch_dir dir;
    const fs::path root = fs::current_path();
    touch(root / "build/share/basen/h");
    touch(root / "build/src/prog/prog");
    touch(root / "prefix/share/basen/h");
    touch(root / "prefix/bin/prog");
    touch(root / "bare/bin/prog");
    fs::create_directories(root / "bare/share/parameter"); // a share/ without the library does not count
    EXPECT_EQ(qx::share_beside(root / "build/src/prog/prog"), (root / "build/share").string());
    EXPECT_EQ(qx::share_beside(root / "prefix/bin/prog"), (root / "prefix/share").string());
    EXPECT_EQ(qx::share_beside(root / "bare/bin/prog"), "");
}

TEST(InstallDir, QuivrdirWinsWhenSetAndNotBlank) {
    const char* old = std::getenv("QUIVRDIR");
    const std::string keep = old ? old : "";
    setenv("QUIVRDIR", "/somewhere/else", 1);
    EXPECT_EQ(qx::quivrdir(), "/somewhere/else");
    // blank counts as unset: this test program sits in the build tree, beside build/share
    setenv("QUIVRDIR", "   ", 1);
    EXPECT_EQ(fs::weakly_canonical(qx::quivrdir()), fs::weakly_canonical(fs::path(QX_BINARY_DIR) / "share"));
    unsetenv("QUIVRDIR");
    EXPECT_EQ(fs::weakly_canonical(qx::quivrdir()), fs::weakly_canonical(fs::path(QX_BINARY_DIR) / "share"));
    if (old) setenv("QUIVRDIR", keep.c_str(), 1);
}

} // namespace
