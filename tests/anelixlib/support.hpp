#pragma once
// Helpers of the analysis tests: scratch copies of calculation directories and the reference files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "support/runtime.hpp"

namespace anelix_test {

namespace fs = std::filesystem;

class scratch_dir {
  public:
    explicit scratch_dir(const fs::path& from = {}) {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qx_anelix_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        try {
            if (!from.empty()) qx_test::copy_tree(from, dir_);
        } catch (...) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
            throw;
        }
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return dir_; }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    fs::path dir_;
};

inline fs::path data_dir() {
    return fs::path(QX_TEST_DATA);
}
// A calculation directory by name: the shipped examples, the loader's fixtures, this folder's fixtures.
inline fs::path calculation_dir(const std::string& name) {
    for (const fs::path& p : {fs::path(QX_SOURCE_DIR) / "examples" / name, data_dir() / "calculation" / name,
                              data_dir() / "anelixlib" / name})
        if (fs::exists(p / "control")) return p;
    return {};
}

// Lines "m i j k value" of a reference file.
inline std::map<std::array<int, 3>, double> read_moments(const fs::path& file) {
    std::map<std::array<int, 3>, double> m;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string key;
        std::array<int, 3> e{};
        double v = 0;
        ls >> key >> e[0] >> e[1] >> e[2] >> v;
        if (key == "m") m[e] = v;
    }
    return m;
}

using qx_test::lines_of;

// A one-electron ion as an unrestricted run: the lowest solution of H C = e S C over the run's own core
// Hamiltonian and overlap (exact for one electron in the basis) holds the one alpha electron; all orbitals
// and their energies are kept, beta equal to alpha and empty. The calculation must be in C1.
inline void occupy_core_ground_state(qx::calculation& c) {
    using i64 = std::int64_t;
    const i64 n = c.nsao_total;
    const auto sq = [n](const std::vector<double>& p) {
        std::vector<double> a(std::size_t(n * n));
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j <= i; ++j)
                a[std::size_t(i * n + j)] = a[std::size_t(j * n + i)] = p[std::size_t(i * (i + 1) / 2 + j)];
        return a;
    };
    auto S = sq(qx::one_electron(c, "overlap")), H = sq(qx::one_electron(c, "core"));
    std::vector<double> e(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(10 * n));
    i64 info = 0;
    qx::dsyev('V', 'L', n, S.data(), n, e.data(), work.data(), 10 * n, info);
    std::vector<double> X(std::size_t(n * n)), T(std::size_t(n * n), 0.0), Hp(std::size_t(n * n), 0.0);
    for (i64 k = 0; k < n; ++k)
        for (i64 i = 0; i < n; ++i)
            X[std::size_t(k * n + i)] = S[std::size_t(k * n + i)] / std::sqrt(e[std::size_t(k)]);
    qx::dgemm('N', 'N', n, n, n, 1.0, H.data(), n, X.data(), n, 0.0, T.data(), n);
    qx::dgemm('T', 'N', n, n, n, 1.0, X.data(), n, T.data(), n, 0.0, Hp.data(), n);
    qx::dsyev('V', 'L', n, Hp.data(), n, e.data(), work.data(), 10 * n, info);
    c.alpha.coef.assign(std::size_t(n * n), 0.0);
    qx::dgemm('N', 'N', n, n, n, 1.0, X.data(), n, Hp.data(), n, 0.0, c.alpha.coef.data(), n);
    c.alpha.energy = e;
    c.beta = c.alpha;
    c.occ.uhf = true;
    c.occ.alpha.assign(std::size_t(n), 0.0);
    c.occ.alpha[0] = 1.0;
    c.occ.beta.assign(std::size_t(n), 0.0);
    c.occ.degeneracy.assign(std::size_t(n), 1);
}

// The one-electron ion of element at the origin in C1 over the basis group text (one basis named
// "ELEMENT even"), written to dir as an unrestricted run with the further groups given, its core ground
// state occupied.
inline qx::calculation one_electron_ion(const scratch_dir& dir, const std::string& element,
                                        const std::string& basis, const std::string& groups) {
    dir.write("control", "$title\n$symmetry c1\n$coord\n 0.0 0.0 0.0 " + element + "\n$atoms\n" + element +
                             " 1 basis=" + element + " even\n$basis file=basis\n$uhf\n" + groups + "$end\n");
    dir.write("basis", basis);
    qx::load_options opt;
    opt.read_orbitals = false;
    opt.read_occupations = false;
    qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    occupy_core_ground_state(c);
    return c;
}

} // namespace anelix_test
