#pragma once
// Helpers of the relativistic tests: square matrices from packed triangles, generalised eigenvalues,
// one-atom bases built in code, and copies of calculation directories with extra control groups.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "relhamlib/decontracted_basis.hpp"
#include "relhamlib/packed_matrices.hpp"
#include "relhamlib/stvpvp.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"
#include "support/runtime.hpp"
#include "utilib/virtualcontrol.hpp"

namespace rhtest {

using i64 = std::int64_t;

inline std::vector<double> square(const std::vector<double>& p, i64 n) {
    return qx::square_of_packed(p, n);
}

// Eigenvalues (ascending) of A x = e B x by DSYGV (B n x n copied); with vectors set A is overwritten by the
// eigenvectors (normalised to x^T B x = 1).
inline std::vector<double> generalised_eigen(std::vector<double>& A, std::vector<double> B, i64 n, bool vectors) {
    std::vector<double> w(static_cast<std::size_t>(n));
    double q = 0.0;
    i64 info = 0;
    const char job = vectors ? 'V' : 'N';
    qx::dsygv(1, job, 'L', n, A.data(), n, B.data(), n, w.data(), &q, -1, info);
    std::vector<double> work(std::size_t(q) + 1);
    qx::dsygv(1, job, 'L', n, A.data(), n, B.data(), n, w.data(), work.data(), i64(work.size()), info);
    EXPECT_EQ(info, 0);
    return w;
}
inline std::vector<double> eigenvalues(std::vector<double> A, std::vector<double> B, i64 n) {
    return generalised_eigen(A, std::move(B), n, false);
}

// One atom of charge Z (mass m) at the origin with an s basis of the given exponents, decontracted.
struct ion {
    qx::structure mol;
    qx::decontracted_basis basis;
    ion(double Z, double mass, const std::vector<double>& exponents) {
        mol.natoms = mol.mxatoms = 1;
        mol.xyz = {0.0, 0.0, 0.0};
        mol.charge = {Z};
        mol.mass = {mass};
        mol.symbol = {"x       "};
        std::vector<qx::shell> shells;
        for (double a : exponents) {
            qx::shell s;
            s.alpha = {a};
            s.contr = {qx::primitive_norm(0, a)};
            s.pure = true;
            shells.push_back(s);
        }
        const std::vector<i64> atoms(shells.size(), 1);
        basis = qx::decontract(qx::make_basis_view(shells, atoms, 1));
    }
};

// An atom with s and p shells of the given exponents (point nucleus), decontracted.
struct sp_atom {
    qx::structure mol;
    qx::decontracted_basis basis;
    sp_atom(double Z, const std::vector<double>& s, const std::vector<double>& p) {
        mol.natoms = mol.mxatoms = 1;
        mol.xyz = {0.0, 0.0, 0.0};
        mol.charge = {Z};
        mol.mass = {2.0 * Z};
        mol.symbol = {"x       "};
        std::vector<qx::shell> shells;
        for (int l = 0; l <= 1; ++l)
            for (double a : l == 0 ? s : p) {
                qx::shell sh;
                sh.l = l;
                sh.alpha = {a};
                sh.contr = {qx::primitive_norm(l, a)};
                sh.pure = true;
                shells.push_back(sh);
            }
        basis = qx::decontract(qx::make_basis_view(shells, std::vector<i64>(shells.size(), 1), 1));
    }
};

inline std::vector<double> even_tempered(double first, int count) {
    std::vector<double> v;
    for (int k = 0; k < count; ++k)
        v.push_back(first * std::pow(2.0, k));
    return v;
}

// A copy of a calculation directory with groups added to its control file (and the symmetry replaced),
// with its keyword table.
struct run_dir {
    qx_test::scratch_dir scratch;
    std::filesystem::path dir;
    qx::vcontrol v;
    run_dir(const std::filesystem::path& src, const std::string& groups, const std::string& symmetry = "",
            const std::string& extra_basis = "") {
        dir = scratch.path() / "calc";
        qx_test::copy_tree(src, dir);
        std::string control = qx_test::read_file(dir / "control");
        control.insert(control.rfind("$end"), groups.empty() ? "" : groups + "\n");
        if (!symmetry.empty()) control = std::regex_replace(control, std::regex("\\$symmetry [a-z0-9]+"), "$symmetry " + symmetry);
        qx_test::write_file(dir / "control", control);
        if (!extra_basis.empty()) {
            std::string basis = qx_test::read_file(dir / "basis");
            const auto at = basis.find("   1  s\n 0.80975975668");
            basis.insert(at, extra_basis);
            qx_test::write_file(dir / "basis", basis);
        }
        qx::virtualcontrol::init_vcontrol(v);
        qx::rdvcontrol(v, (dir / "control").string());
    }
    qx::calculation calc() const {
        qx::load_options o;
        o.read_orbitals = false;
        o.read_occupations = false;
        return qx::load_calculation(dir.string(), o);
    }
};

} // namespace rhtest
