#include "orvexlib/scf_iteration.hpp"

#include "algebralib/orbital_ortho.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_symmetry.hpp"
#include "utilib/constants.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <ostream>

namespace qx::scf {

void particle_kind::init(calculation& rec, bool spin, const std::vector<double>& smat,
                         const std::vector<double>& hmat, i64 columns, i64 shells, i64 m) {
    c = &rec;
    b = blocks_of(rec);
    twospin = spin;
    nsets = spin ? 2 : shells;
    ncol = columns;
    nshls = shells;
    h = one_partner(hmat, b);
    s = one_partner(smat, b);
    const i64 n = nsets * ntri();
    dens.assign(zu(n), 0.0);
    ddens.assign(zu(n), 0.0);
    twop.assign(zu(n), 0.0);
    mix.assign(zu(n), 0.0);
    fock.assign(zu(n), 0.0);
    const i64 nmo = b.nmo();
    shell_code.assign(zu(nmo), 1);
    nopsym.assign(zu(b.nirrep()), 0);
    eold_a.assign(zu(nmo), 0.0);
    eold_b.assign(zu(nmo), 0.0);
    occupied_per_irrep(b, occ().data(), spin, ncol, nocc_a, nocc_b);
    pair = complex_pairs(rec, b);
    hist.bmat.assign(zu((m + 1) * (m + 2) / 2), 0.0);
    hist.energy.assign(zu(m + 1), 0.0);
}

void particle_kind::densities() {
    scf_densities(ca().data(), cb().data(), occ().data(), b, twospin, nshls, shell_code.data(), firstorder,
                  dens.data());
}

std::vector<double> particle_kind::total_density() {
    densities();
    return std::vector<double>(dens.begin(), dens.begin() + ntri());
}

void particle_kind::update_orbitals(const diag_settings& d, residual_max& rm, i64& shift_status,
                                    std::ostream& out) {
    eold_a = ea();
    if (twospin) {
        eold_b = eb();
        ufdiag(fock.data(), dens.data(), s.data(), b, ca().data(), cb().data(), ea().data(), eb().data(),
               occ().data(), pair.data(), spintau, d, rm, shift_status, out);
    } else {
        rohf_coupling rc;
        rc.nshls = nshls;
        rc.nopsym = nopsym.data();
        rc.shell_code = shell_code.data();
        rc.c1 = c1.data();
        rc.c2 = c2.data();
        fdiag(fock.data(), b, ca().data(), ea().data(), nocc_a.data(), pair.data(), rc, d, rm, shift_status, out);
    }
}

double particle_kind::orbital_energy_change() {
    double dmax = eigdiff(eold_a.data(), ea().data(), -1.0e10, 1.0e10, b);
    if (twospin) dmax = std::max(dmax, eigdiff(eold_b.data(), eb().data(), -1.0e10, 1.0e10, b));
    return dmax;
}

void particle_kind::orthonormalise(const mpiparam& mp) {
    std::vector<double> w(zu(b.nmax() * (b.nmax() + 1) / 2));
    ortho_all(s.data(), w.data(), ca().data(), b.n.data(), b.labels, b.nirrep(), 1, mp);
    if (twospin) ortho_all(s.data(), w.data(), cb().data(), b.n.data(), b.labels, b.nirrep(), 1, mp);
}

void particle_kind::repair_symmetry(std::ostream& out) {
    if (c->group.iepair == 0) return;
    const i64* deg = c->group.irdeg.empty() ? b.deg.data() : c->group.irdeg.data();
    redrep(ca().data(), ea().data(), b, deg, out);
    if (twospin) redrep(cb().data(), eb().data(), b, deg, out);
}

void particle_kind::warn_positive_energies() {
    const i64 nmo = b.nmo();
    if (twospin) {
        warmo(b, 1, occ().data(), nmo, ea().data(), 1.0e-6);
        warmo(b, 1, occ().data() + nmo, nmo, eb().data(), 1.0e-6);
    } else {
        warmo(b, ncol, occ().data(), nmo, ea().data(), 1.0e-6);
    }
}

void particle_kind::print_orbitals(std::ostream& out, bool full, const char* alpha_head,
                                   const char* beta_head) {
    mo_set_print m;
    m.blocks = &b;
    m.uhf = twospin;
    m.full = full;
    m.ea = ea().data();
    m.eb = eb().data();
    m.ca = ca().data();
    m.cb = cb().data();
    m.occ = occ().data();
    m.nocc_a = nocc_a;
    m.nocc_b = nocc_b;
    m.nset = ncol;
    m.mode = nshls;
    m.alpha_head = alpha_head;
    m.beta_head = beta_head;
    out << print_mo_set(m);
}

std::string first_pass_damping_line(double dampstart) {
    return fstr("(/,a,f5.3,a,/)", " IN 1st ITERATION 2e-CONTRIBUTIONS TO FOCK MATRIX WILL BE DAMPED BY 1/(1+",
                dampstart, ")");
}

void write_cofock(const std::vector<double>& fock, i64 m) {
    i64 u = file_utils::open_seq("cofock");
    putvec(u, std::span<const double>(fock.data(), zu(m)), m);
    file_utils::releaseunit(u, "keep");
}

void orthonormalise_all(const std::vector<particle_kind*>& kinds, const mpiparam& mp, std::ostream& out) {
    for (particle_kind* k : kinds)
        k->orthonormalise(mp);
    out << lstr("mo-orthogonalization: Cholesky decomposition");
}

std::string orbital_energy_change_line(particle_kind& k) {
    return fstr("(10x,\"Delta Eig. = \",f16.10,\" eV \")", k.orbital_energy_change() * ev_per_hartree_scf);
}

} // namespace qx::scf
