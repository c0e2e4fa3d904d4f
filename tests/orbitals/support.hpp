#pragma once
// Helpers of the orbital tests: captured console output, fatal stops, scratch directories, fixtures.
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace orb_test {

using qx_test::captured_stdout;
using qx_test::read_file;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;
using qx_test::write_file;

inline std::filesystem::path data(const std::string& name) {
    return std::filesystem::path(QX_TEST_DATA) / "orbitals" / name;
}

// A fresh working directory for the test's lifetime, with the unit pool and the module stack reset
// (a stop in an earlier test leaves its modules on the stack).
class scratch_dir : public qx_test::scratch_dir {
  public:
    scratch_dir() {
        qx::file_utils::file_utils_init();
        qx::modtrace("reset");
    }
    void copy_in(const std::string& fixture, const std::string& as) const {
        std::filesystem::copy_file(data(fixture), path() / as, std::filesystem::copy_options::overwrite_existing);
    }
};

} // namespace orb_test
