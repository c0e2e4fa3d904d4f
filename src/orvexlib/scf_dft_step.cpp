#include "orvexlib/scf_dft_step.hpp"

#include "dftlib/functional_catalogue.hpp"
#include "dftlib/kinetic_driver.hpp"
#include "dftlib/lochyb_driver.hpp"
#include "dftlib/lochyb_input.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "symlib/transfers.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <new>
#include <ostream>
#include <utility>

namespace qx::scf {

namespace {

grid_shells shells_of(const dft_state& s, const calculation& c) {
    std::vector<double> xyz(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * c.mol.natoms);
    grid_shells g = make_grid_shells(c.view, xyz);
    if (s.par.isgga || s.par.ismgga) {
        fg1dstmax(g.shldst, g);
    } else {
        fg0dstmax(g.shldst, g);
    }
    return g;
}

} // namespace

std::vector<bool> lochyb_screening(const dft_state& s, const calculation& c, std::ostream& out) {
    if (!s.par.islochyb) return {};
    return lochyb_pair_list(shells_of(s, c), lhinp::lochyb().sthre, out);
}

dft_step::dft_step(dft_state& s, const calculation& c, bool uhf, std::ostream& out, std::vector<bool> sjpair)
    : s_(s), uhf_(uhf), c_(c), sjpair_(std::move(sjpair)) {
    shells_ = shells_of(s, c);
    prepare_dft_grid(grid_, s, c.mol, c.group.symop, c.group.symbol, out);
    // the overlap screening of the seminumerical exchange is fixed for the whole SCF run
    if (s.par.islochyb && sjpair_.empty()) sjpair_ = lochyb_pair_list(shells_, lhinp::lochyb().sthre, out);
    // with a separate grid for the final energy the iterations run on the small one
    igrid_ = s.par.mgriduse ? 0 : 1;
}

double dft_step::exchange_factor() const {
    const dftpar& p = s_.par;
    return p.ishyb ? exchfac(p, p.nfun, p.hfscal) : 0.0;
}

std::vector<double> dft_step::cartesian_densities(const fock_builder& fb, const double* dens,
                                                  i64 ntri) const {
    const i64 nc = shells_.nbf, nct = nc * (nc + 1) / 2, nsets = uhf_ ? 2 : 1;
    std::vector<double> pc(zu(nct * nsets));
    for (i64 s = 0; s < nsets; ++s) {
        const auto sq = fb.to_ao(dens + s * ntri, 1.0);
        i64 k = s * nct;
        for (i64 i = 0; i < nc; ++i)
            for (i64 j = 0; j <= i; ++j)
                pc[zu(k++)] = sq[zu(j * nc + i)] * (i == j ? 1.0 : 2.0);
    }
    return pc;
}

void dft_step::to_sao_blocks(const fock_builder& fb, const std::vector<double>& fc, i64 ntri,
                             std::vector<double>& v) const {
    const i64 nc = shells_.nbf, nct = nc * (nc + 1) / 2, nsets = uhf_ ? 2 : 1;
    std::vector<double> full(zu(nc * nc));
    v.assign(zu(ntri * nsets), 0.0);
    for (i64 s = 0; s < nsets; ++s) {
        unpack_square(fc.data() + s * nct, full.data(), nc);
        fb.from_ao(full, v.data() + s * ntri);
        // the grid holds the symmetry-unique atoms only: like the unique shell pairs it fills the two
        // partner blocks of a complex-pair irrep unevenly, and the matrix is right only once merged
        if (c_.group.iepair != 0)
            syredu(1, c_.group.nsym, c_.group.irlab, c_.group.irdim.data(), c_.sao.nsaoir.data(),
                   v.data() + s * ntri, fio::output_stream());
    }
}

double dft_step::run(const fock_builder& fb, const double* dens, i64 ntri, std::vector<double>& vxc,
                     i64 matrix, bool nonlocal, bool timing) {
    const i64 nc = shells_.nbf, nct = nc * (nc + 1) / 2, nsets = uhf_ ? 2 : 1;
    std::vector<double> pc = cartesian_densities(fb, dens, ntri), fc(zu(nct * nsets), 0.0);
    scf_dft_args x;
    x.dft = &s_;
    x.grid = &grid_;
    x.shells = &shells_;
    x.matrix = matrix;
    x.open_shell = uhf_;
    x.grid_built = &built_;
    x.igrid = igrid_;
    bool no_nl = false;
    x.donl = nonlocal && s_.par.donl;
    x.doscnl = nonlocal ? &doscnl_ : &no_nl;
    x.nl_grid = &nlgrid_;
    x.nl_grid_built = &nlbuilt_;
    x.dens = pc.data();
    x.fmat = fc.data();
    if (s_.par.islochyb) {
        // the potential integrals of the seminumerical exchange are screened like the one-electron ones;
        // with the other drivers' exponent 0 every pair on two atoms would be dropped
        x.sjpair = &sjpair_;
        x.screen_x = one_electron_threshold;
    }
    if (timing) timex("init", "scf.dft");
    scf_dft(x);
    if (timing) timex("measure", "scf.dft");
    if (matrix == 1) {
        if (timing) timex("init", "scf.symcar");
        to_sao_blocks(fb, fc, ntri, vxc);
        if (timing) timex("measure", "scf.symcar");
    } else {
        vxc.assign(zu(ntri * nsets), 0.0);
    }
    last_ = x.exc;
    elec_ = x.elec_a;
    spin_ = x.elec_b;
    return x.exc;
}

double dft_step::kinetic(const fock_builder& fb, const double* dens, i64 ntri, i64 kinfun, double param,
                         std::vector<double>& vkin) {
    const i64 nc = shells_.nbf, nct = nc * (nc + 1) / 2, nsets = uhf_ ? 2 : 1;
    const std::vector<double> pc = cartesian_densities(fb, dens, ntri);
    std::vector<double> tmp_fde_kin;
    try {
        tmp_fde_kin.assign(zu(nct * nsets), 0.0);
    } catch (const std::bad_alloc&) {
        quit("allocation of tmp_fde_kin in <scf> failed");
    }
    // the grid, densities and screening of the XC step of this pass, the kinetic kernel in place of the
    // functional
    scf_dft_args x;
    x.dft = &s_;
    x.grid = &grid_;
    x.shells = &shells_;
    x.open_shell = uhf_;
    x.dens = pc.data();
    x.fmat = tmp_fde_kin.data();
    kin_driver_args k;
    k.xc = step_driver_args(x, 1, false);
    k.param = param;
    do_kin(k, kinfun);
    to_sao_blocks(fb, tmp_fde_kin, ntri, vkin);
    return k.xc.exc;
}

double dft_step::big_grid_change(const fock_builder& fb, const double* dens, i64 ntri) {
    // a $donl run evaluates its correction in this energy-only pass, also without a separate final grid
    // (on the same grid the XC energy does not change and the difference is the correction alone)
    if (!s_.par.mgriduse && !s_.par.donl) return 0.0;
    const double small = last_;
    std::vector<double> none;
    if (s_.par.mgriduse) {
        built_ = 0;
        igrid_ = 1;
    }
    return run(fb, dens, ntri, none, 0) - small;
}

} // namespace qx::scf
