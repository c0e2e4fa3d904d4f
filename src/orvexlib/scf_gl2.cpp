#include "orvexlib/scf_gl2.hpp"

#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_dft_step.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <memory>
#include <ostream>

namespace qx::scf {

namespace {

// The builds of the exact exchange keep a copy of the run's threshold record, so that the SCF's
// integral-file state is not touched.
struct gl2_builds {
    thrrec rec;
    std::unique_ptr<fock_builder> hf;
};

} // namespace

gl2_operators gl2_operators_of(particle_kind& el, dft_state& dft, dft_step& xc, bool uhf, double tlog,
                               const thrrec& rec) {
    const dftpar& par = dft.par;
    // the library routes evaluate the whole functional whatever its number says, and a local hybrid has
    // its own integration
    if (par.uselibxc || par.usexcfun)
        quit("GL2 singles need the exchange part alone of the functional, which a libxc or XCFun functional "
             "does not provide");
    if (par.islochyb)
        quit("GL2 singles need the exchange part alone of the functional: not of a local hybrid");
    auto w = std::make_shared<gl2_builds>();
    w->rec = rec;
    w->hf = std::make_unique<fock_builder>(*el.c, el.b, w->rec, 0, nullptr, nullptr);
    const i64 ntri = el.ntri();

    gl2_operators ops;
    // the exchange part of the Hartree-Fock G: -1/2 K[D] of a closed shell, -1/2 (K[D] +- K[S]) of two spins
    ops.exact_exchange = [w, uhf, ntri, tlog](const std::vector<double>& dens, std::vector<double>& k) {
        const i64 nsets = i64(dens.size()) / ntri;
        k = two_particle_sets(w->hf->compute(dens, false, true, tlog), uhf, nsets, ntri, jk_coupling{});
    };
    ops.semilocal_exchange = [w, &dft, &xc, ntri](const std::vector<double>& dens, std::vector<double>& vx) {
        // functional nfun + 100 is the exchange part of functional nfun, on the grid of the final energy;
        // the nonlocal correlation is no exchange and stays out
        dftpar& p = dft.par;
        const i64 nfun = p.nfun;
        p.nfun = nfun + 100;
        const double e = xc.run(*w->hf, dens.data(), ntri, vx, 1, false);
        p.nfun = nfun;
        return gl2_semilocal{e, xc.electrons(), xc.spin()};
    };
    return ops;
}

void gl2_singles_after_scf(particle_kind& el, dft_state* dft, dft_step* xc, bool uhf, double tlog,
                           const thrrec& rec, i64 density_unit, std::ostream& out) {
    if (dft == nullptr || xc == nullptr || !dft->par.dft) quit("GL2 singles not compatible with HF");
    const diffden_settings& dd = *el.dd;
    gl2_input in;
    in.nd = el.nsets;
    in.uhf = uhf;
    in.n = el.b.n;
    in.deg = el.b.deg;
    in.nt = el.ntri();
    in.density_unit = density_unit;
    // the file holds the stored difference densities, whose weighted sum is the last pass's density; the
    // simple-difference mode keeps that density alone
    in.nrec = dd.nlin == 1 ? 1 : std::max<i64>(dd.n, 1);
    in.weights.assign(dd.weights.begin(),
                      dd.weights.begin() + std::min<i64>(in.nrec - 1, i64(dd.weights.size())));
    in.coef[0] = el.ca().data();
    in.eig[0] = el.ea().data();
    in.occ[0] = el.occ().data();
    if (uhf) {
        in.coef[1] = el.cb().data();
        in.eig[1] = el.eb().data();
        in.occ[1] = el.occ().data() + el.b.nmo();
    }
    in.threshold = 1.0e-6;
    singl2(in, gl2_operators_of(el, *dft, *xc, uhf, tlog, rec), out);
}

} // namespace qx::scf
