#pragma once
// Helpers of the tests of the SCF options, work files and restart data: a scratch working directory with
// a control file, the keyword table read from it, captured output.
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/scratch_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

namespace scf_side_test {

using qx_test::file_size_limit;
using qx_test::read_file;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;
using qx_test::write_file;

// A fresh working directory with a fresh unit pool, module stack and no temporary directories.
class workdir : public qx_test::scratch_dir {
  public:
    workdir() {
        // A fatal stop in an earlier test leaves its files open, as a stopped program would.
        for (std::int64_t u = qx::file_utils::first_pool_unit; u <= qx::file_utils::last_unit; ++u)
            if (qx::fio::inquire_unit(u).opened) qx::fio::close(u);
        qx::file_utils::file_utils_init();
        qx::modtrace("reset");
        qx::tmpdirs::reset();
    }
    // Writes the control file and returns the keyword table read from it.
    qx::vcontrol control(const std::string& text) const {
        write_file(path() / "control", text);
        qx::vcontrol v;
        qx::virtualcontrol::init_vcontrol(v);
        qx::rdvcontrol(v, "control");
        return v;
    }
};

// The names in dir besides those given.
inline std::vector<std::string> other_files(const std::filesystem::path& dir,
                                            const std::vector<std::string>& known) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string leaf = e.path().filename().string();
        if (std::find(known.begin(), known.end(), leaf) == known.end()) left.push_back(leaf);
    }
    return left;
}

// The scratch-file table of orvex from the control file, as the main routine reads it at the start.
inline void read_scratch_table(const workdir& wd, const std::string& control_body) {
    wd.control(control_body + "$end\n");
    std::string path;
    std::int64_t status = 0;
    std::int64_t unit = qx::file_utils::getunit("control");
    qx::files(unit, "control", qx::mpiparam{}, "", path, qx::files_orvex, status);
    qx::file_utils::releaseunit(unit);
}

// dir (created) as the temporary directory of the run.
inline void use_tmpdir(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    qx::type_keyword::ckeyword tmp, global;
    tmp.isread = true;
    tmp.value = qx::pad_to(" " + dir.string(), qx::type_keyword::text_width);
    qx::tmpdirs::gettmpdirpaths(tmp, global, false, true, 0, 1, 1, 91);
}

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace scf_side_test
