#include "orvexlib/neo_coupling.hpp"

#include "orvexlib/neo_shloop.hpp"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace qx::scf {

void neo_coupling_term::contract(const std::vector<double>& de, const std::vector<double>& dn, double tlog,
                                 double* ve, double* vn) {
    // Restricted open shells: the coupling sees the electrons' total density (set 1) and enters their
    // set 1 alone. An open shell's operator takes it through the closed-shell part (h + G1 - Gk); put
    // into the open sets as well it would cancel there. The open sets' parts are left zero.
    const bool total_only = !el_.twospin && el_.nsets > 1;
    const std::vector<double> total =
        total_only ? std::vector<double>(de.begin(), de.begin() + std::min<i64>(el_.ntri(), i64(de.size())))
                   : std::vector<double>{};
    std::fill(ve, ve + de.size(), 0.0);
    // the mixed quartets want the densities themselves in the builds' storage
    std::vector<double> full_e = build_e_.ao_densities(total_only ? total : de, 0.5),
                        full_n = build_n_.ao_densities(dn, 0.5);
    for (double& v : full_e)
        v *= 2.0;
    for (double& v : full_n)
        v *= 2.0;
    const i64 nset_e = total_only ? 1 : i64(de.size()) / el_.ntri(), nset_n = i64(dn.size()) / nu_.ntri();
    std::vector<double> mao_e(full_e.size(), 0.0), mao_n(full_n.size(), 0.0);
    pairmax_e_.resize(build_e_.pair_bounds().size());
    pairmax_n_.resize(build_n_.pair_bounds().size());
    neo_shloop_args m;
    m.basis_el = &view_e_;
    m.basis_nuc = &view_n_;
    m.ipq_el = build_e_.ipq().data();
    m.ipq_nuc = build_n_.ipq().data();
    m.nset_el = nset_e;
    m.nset_nuc = nset_n;
    m.dens_el = full_e.data();
    m.dens_nuc = full_n.data();
    m.fock_el = mao_e.data();
    m.fock_nuc = mao_n.data();
    m.pairmax_el = pairmax_e_.data();
    m.pairmax_nuc = pairmax_n_.data();
    m.bound_el = build_e_.pair_bounds().data();
    m.bound_nuc = build_n_.pair_bounds().data();
    m.lnthr = tlog;
    // The mixed quartets in the group the electrons' builds use. The nuclei sit on atoms of the same
    // structure, so where the electrons' shells are all their own images (no record) so are the nuclei's;
    // a nuclear basis without a record of its own has every shell fixed.
    const type_symshell::symshell* sym_e = build_e_.symmetry();
    const type_symshell::symshell* sym_n = build_n_.symmetry();
    if (sym_e != nullptr && (sym_n == nullptr || sym_n->ntrans == sym_e->ntrans)) {
        m.sym_el = sym_e;
        m.sym_nuc = sym_n;
    }
    const i64 ntrans = m.sym_el != nullptr ? m.sym_el->ntrans : 1;
    std::ostringstream protocol;
    if (protocol_ != nullptr) {
        m.out = &protocol;
        m.tcpu0 = *cpu_last_;
    }
    neo_counters cnt;
    neo_shloop(m, cnt);
    if (protocol_ != nullptr) {
        *cpu_last_ = m.tcpu0;
        held_ += protocol.str();
    }
    build_e_.skeleton_to_sao(mao_e, nset_e, ntrans, ve);
    build_n_.skeleton_to_sao(mao_n, nset_n, ntrans, vn);
}

void neo_coupling_term::build(scf_pass& p) {
    contract(el_.ddens, nu_.ddens, p.tlog, el_.mix.data(), nu_.mix.data());
    // Each part is completed with the weights and the count of the density history it was built from:
    // the electrons' part comes from the nuclear difference density and the nuclei's from the electronic
    // one, so a history that weighted them with their own kind's combination would be wrong whenever the
    // two combinations differ.
    const i64 le = el_.nsets * el_.ntri(), ln = nu_.nsets * nu_.ntri();
    dfmat_stored(nu_.mix.data(), ln, *el_.dd, el_.history_count, unit_n_);
    dfmat_stored(el_.mix.data(), le, *nu_.dd, nu_.history_count, unit_e_);
    for (i64 k = 0; k < le; ++k)
        el_.twop[zu(k)] += el_.mix[zu(k)];
}

void neo_coupling_term::nuclear_face::build(scf_pass& /*p*/) {
    const i64 ln = t_.nu_.nsets * t_.nu_.ntri();
    for (i64 k = 0; k < ln; ++k)
        t_.nu_.twop[zu(k)] += t_.nu_.mix[zu(k)];
    if (t_.protocol_ != nullptr) {
        *t_.protocol_ << t_.held_;
        t_.held_.clear();
    }
}

neo_coupling_term::parts neo_coupling_term::full(const std::vector<double>& de, const std::vector<double>& dn,
                                                 double tlog) {
    parts r{std::vector<double>(de.size(), 0.0), std::vector<double>(dn.size(), 0.0)};
    contract(de, dn, tlog, r.e.data(), r.n.data());
    return r;
}

} // namespace qx::scf
