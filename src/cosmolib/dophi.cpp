/*
 * Carries a density through the COSMO part of an SCF iteration and back to an operator for the
 * Fock matrices. scf_step::step turns the SAO density into a packed Cartesian triangle, dophi gets
 * potential, charges and energy from it, and sf_update with sao_operator turns the charges into
 * the SAO operator. The settings s and the arrays a are shared by reference and hold the results
 * between calls. The order is fixed: the cavity comes before the potential, the potential before
 * the charges, and the charges before energy and operator.
 */
#include "cosmolib/dophi.hpp"

#include "calculation/sao_transfer.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/cosmo_results.hpp"

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "cosmolib/calcphi.hpp"
#include "cosmolib/coschol2.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "dftlib/xc_batch.hpp"
#include "cosmolib/sf_update.hpp"
#include "symlib/transfers.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::cosmo {

// The input keeps the caller's pointers, so density, points and phi must live until calcphi_wrap
// has run.
calcphi_wrap_input solute_potential_input(const dophi_input& in, const double* density, bool point_charges,
                                          const double* points, std::int64_t n, double* phi) {
    calcphi_wrap_input w;
    w.el.density = density;
    w.el.phi = phi;
    w.el.points = points;
    w.el.npts = n;
    w.el.s = in.screening;
    w.el.rowoff = in.rowoff;
    w.el.weight_code = 3;
    w.el.basis = in.basis;
    w.nuclei = in.nuclei;
    w.point_charges = point_charges;
    w.external = in.external;
    return w;
}

void dophi(const dophi_input& in, cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a) {
    // This has to come first: a rebuild fills the arrays anew and may change nps, which is read
    // only afterwards. Clearing iso_newcav makes one request rebuild once.
    if (s.isodens && s.iso_newcav >= 1) {
        if (!in.rebuild) quit("COSMO: the isodensity cavity cannot be rebuilt in this build");
        in.rebuild(s, a, in.density);
        s.iso_newcav = 0;
    }
    const std::int64_t nps = a.nps;
    // Clears what the last call left, which after a DCOSMO-RS step is a copy of charges and not a
    // potential.
    std::fill(a.phi.begin(), a.phi.begin() + nps, 0.0);
    if (in.timing) timex("init", "cosmo.calcphipa");
    calcphi_wrap_input w = solute_potential_input(in, in.density, s.point_charges, a.cosurf.data(), nps, a.phi.data());
    w.out = &cosmo_module::out_of(s);
    // The representatives stand in iatsp behind its first nps + npspher entries.
    w.rep = a.iatsp.data() + (nps + a.npspher);
    w.symmetry = in.symmetry;
    calcphi_wrap(w);
    if (in.timing) timex("measure", "cosmo.calcphipa");

    // Frozen charges stay as they are while phi is that of the new density, so the energy below
    // still follows the density.
    if (s.frozen_charges) {
        cosmo_module::out_of(s) << fstr("(a)", " COSMO: use frozen qcos");
    } else {
        if (in.timing) timex("init", "cosmo.coschol2");
        coschol2(a.a1mat.data(), a.qcos.data(), a.phi.data(), nps, -1.0);
        if (in.timing) timex("measure", "cosmo.coschol2");
    }
    const double* q = a.qcos.data();
    const double* phi = a.phi.data();
    if (s.freq_dist_step) {
        cosmo_module::out_of(s) << fstr("(a,f17.8,a,/)", " COSMO: use fepsi and fn2 ", s.fn2,
                                        " to calc. ediel");
        // The energy starts from ediel_frozen and grows with the change of the potential, so phi
        // equal to phifix gives ediel_frozen back. For one segment with fepsi = 0.5, fn2 = 0.4,
        // qcosfix = -1, q = -1.5 and a potential change of 0.2 the added term is (-0.5 - 0.1) *
        // 0.2 = -0.12.
        double e = s.ediel_frozen;
        for (std::int64_t i = 0; i < nps; ++i) {
            const std::size_t k = std::size_t(i);
            e += (s.fepsi * a.qcosfix[k] + 0.5 * s.fn2 * (q[i] - a.qcosfix[k])) * (phi[i] - a.phifix[k]);
        }
        s.ediel = e;
        cosmo_module::out_of(s) << fstr("(a,f16.8)", " ediel=", s.ediel);
    } else {
        double qphi = 0.0;
        for (std::int64_t i = 0; i < nps; ++i) qphi += q[i] * phi[i];
        // Charges that follow the potential count with the factor 1/2. Frozen ones under
        // new_output count in full, less ediel_frozen.
        s.ediel = s.new_output && s.frozen_charges ? s.fepsi * qphi - s.ediel_frozen : 0.5 * s.fepsi * qphi;
    }
    // A non-finite potential (a segment on a nucleus, a broken factor) would go on silently into the
    // Fock matrices and the energy.
    for (std::int64_t i = 0; i < nps; ++i)
        if (!std::isfinite(q[i]))
            quit("COSMO: ERROR: screening charge of segment " + std::to_string(i + 1) + " is not finite");
    if (!std::isfinite(s.ediel)) quit("COSMO: ERROR: the dielectric energy is not finite");
    if (s.dcosmo_rs) {
        if (!in.rs) quit("COSMO: the DCOSMO-RS term (COSMO_RS) is not available in this build");
        // The term replaces qcos in place, so the charges before it are kept in phi, and the
        // energy before it in ediel_old. in.rs reads s.ediel, which must therefore be set by now.
        std::copy(a.qcos.begin(), a.qcos.begin() + nps, a.phi.begin());
        s.ediel_old = s.ediel;
        const double ers = in.rs(s, a);
        cosmo_module::out_of(s) << fstr("(a,f14.7,a,f14.7)", " ediel: ", s.ediel, " ediel RS: ", ers);
        s.ediel = ers;
    }
}

// in_ points at members of this object and at c.view, and the rebuild function holds this; a copy
// of the object would still refer to the first one. c, s and a must outlive it.
scf_step::scf_step(const calculation& c, cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a, bool timing)
    : c_(c), s_(s), a_(a), u_(sao_ao_map(c, true)), nc_(c.ncart()) {
    rowoff_.resize(std::size_t(nc_ + 1));
    // entry mu - 1: the elements before row mu of the packed triangle; the last entry its length
    for (std::int64_t i = 0; i <= nc_; ++i) rowoff_[std::size_t(i)] = i * (i + 1) / 2;
    for (std::int64_t i = 1; i <= c.mol.natoms; ++i) {
        for (int d = 1; d <= 3; ++d) nuclei_.push_back(c.mol.x(d, i));
        nuclei_.push_back(c.mol.charge[std::size_t(i - 1)]);
    }
    in_.rowoff = rowoff_.data();
    in_.basis = &c.view;
    in_.nuclei = &nuclei_;
    in_.symmetry = c.nsao.size() > 1;
    in_.timing = timing;
    in_.rs = dcosmo_rs_term;
    if (s.isodens) {
        // the isodensity cavity of the current density, rebuilt by dophi when it asks for it
        std::vector<double> xyz(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * c.mol.natoms);
        shells_ = std::make_shared<grid_shells>(make_grid_shells(c.view, xyz));
        fg1dstmax(shells_->shldst, *shells_);
        // Called from dophi with the density of the current step; xyz is captured by value because
        // the local vector ends with the constructor.
        in_.rebuild = [this, xyz](cosmo_module::cosmo_data& st, cosmo_module::cosmo_arrays& ar, const double* dens) {
            std::vector<std::string> symbols;
            for (std::int64_t i = 0; i < c_.mol.natoms; ++i)
                symbols.push_back(std::string(trim_right(c_.mol.symbol[std::size_t(i)])));
            const density_at_point rho = ao_density_at_point(*shells_, dens, rowoff_.data());
            iso_surfamat(true, st, ar, c_.mol.natoms, xyz, symbols, rho, mpiparam{});
        };
    }
}

// Doubling the off-diagonal elements lets a sum over the triangle stand for the whole matrix: 1,
// 0.3, 2 is packed as 1, 0.6, 2.
std::vector<double> scf_step::cartesian_density(const double* dens) const {
    const std::vector<double> ao = sao_to_cartesian(dens, c_.nsao, c_.group.irdim, u_, nc_);
    std::vector<double> packed(std::size_t(nc_ * (nc_ + 1) / 2));
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < nc_; ++i)
        for (std::int64_t j = 0; j <= i; ++j, ++k) packed[std::size_t(k)] = (i == j ? 1.0 : 2.0) * ao[std::size_t(j * nc_ + i)];
    return packed;
}

// Unlike the density, the operator is copied to both halves as it stands, without a factor for the
// off-diagonal elements.
std::vector<double> scf_step::sao_operator(const std::vector<double>& hq) const {
    std::vector<double> full(std::size_t(nc_ * nc_));
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < nc_; ++i)
        for (std::int64_t j = 0; j <= i; ++j, ++k) full[std::size_t(j * nc_ + i)] = full[std::size_t(i * nc_ + j)] = hq[std::size_t(k)];
    std::vector<double> v(std::size_t(c_.nsao_packed), 0.0);
    cartesian_to_sao(full, c_.nsao, c_.group.irdim, u_, nc_, v.data());
    // the cavity is symmetric only to its construction's tolerance: the partner blocks of a complex-pair
    // irrep are merged as a degenerate irrep's partners are averaged above
    if (c_.group.iepair != 0)
        syredu(1, c_.group.nsym, c_.group.irlab, c_.group.irdim.data(), c_.sao.nsaoir.data(), v.data(),
               fio::output_stream());
    return v;
}

double scf_step::step(const double* dens, std::vector<double>& v) {
    const std::vector<double> d = cartesian_density(dens);
    in_.density = d.data();
    dophi(in_, s_, a_);
    in_.density = nullptr; // d dies with this call: input() must not hand a later caller its address
    std::vector<double> hq;
    // Must follow dophi, as the operator belongs to the charges just left in a_, those of the
    // DCOSMO-RS term included.
    sf_update(s_, a_, c_.view, rowoff_.data(), nc_ * (nc_ + 1) / 2, 1, in_.screening, hq, in_.timing);
    v = sao_operator(hq);
    return s_.ediel;
}

} // namespace qx::cosmo
