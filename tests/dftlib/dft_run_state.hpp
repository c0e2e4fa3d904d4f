#pragma once
// A DFT state and molecular-grid data made by hand for grid tests: the point-group operations of a group
// symbol, the symmetry-distinct atoms, the radius tables and per-class grid sizes.
#include "dftlib/radial_grids.hpp"
#include "dftlib/scf_dft.hpp"
#include "symlib/point_group.hpp"
#include "symlib/symrecords.hpp"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace dfttest {

inline std::vector<double> group_ops(const char* symbol) {
    char family = ' ', suffix = ' ';
    std::int64_t naxis = 0, ngen = 0, ierr = 0, n = 0;
    qx::grpsmb(symbol, family, suffix, naxis, -1, std::cout);
    double gen[27] = {};
    qx::getgen(family, naxis, suffix, gen, ngen, ierr, -1, std::cout);
    std::vector<double> ops(9 * 48);
    std::int64_t inv[48], f1[48], f2[48];
    qx::group(gen, ngen, ops.data(), n, 48, 1e-8, inv, f1, f2, ierr, -1, std::cout);
    ops.resize(std::size_t(9 * n));
    return ops;
}

// The DFT state of a run on atoms xyz/charge in point group symbol, per class nrad radial shells and
// spherical index isph (by charge: heavy, hydrogen).
struct run_state {
    qx::dft_state s;
    qx::structure st;
    std::vector<double> ops;
    qx::dft_grid_data g;
    run_state(const std::vector<double>& xyz, const std::vector<double>& charge,
              const std::vector<std::string>& sym, const char* group, std::int64_t nrad_heavy,
              std::int64_t nrad_h, std::int64_t isph_heavy, std::int64_t isph_h, bool full = false) {
        const std::int64_t nat = std::int64_t(charge.size());
        st.natoms = nat;
        st.xyz = xyz;
        st.charge = charge;
        st.symbol = sym;
        ops = group_ops(group);
        std::int64_t ierr = 0;
        std::vector<double> x = xyz, q = charge;
        qx::nucex(s.symnuc, ops.data(), std::int64_t(ops.size() / 9), 1e-6, x.data(), nat, ierr, false,
                  std::cout, q.data());
        qx::type_grdatoms::allocate_grdatom(103, 0, nullptr, 0, s.grdatom);
        qx::bsrad(103, s.grdatom.scale1.data(), s.grdatom.scale2.data(), s.grdatom.scale3.data(),
                  s.grdatom.bsradii.data());
        for (int z = 0; z < 103; ++z)
            s.grdatom.sizeradii[std::size_t(z)] = std::sqrt(s.grdatom.bsradii[std::size_t(z)]);
        s.par.dft = true;
        s.par.ngrdat = s.symnuc.nuniq;
        s.par.fullshell = full ? 1 : 0;
        for (std::int64_t c = 0; c < s.symnuc.nuniq; ++c) {
            const bool h = charge[std::size_t(s.symnuc.iuniq[std::size_t(c)] - 1)] < 1.5;
            s.par.nrad.push_back(h ? nrad_h : nrad_heavy);
            s.par.isph.push_back(h ? isph_h : isph_heavy);
            s.par.rscal.push_back(h ? 0.8 : 0.9);
        }
        qx::prepare_dft_grid(g, s, st, ops, group, std::cout);
    }
};

} // namespace dfttest
