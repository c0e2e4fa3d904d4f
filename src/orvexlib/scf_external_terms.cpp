/*
 * Implements the fixed surroundings of an SCF run as terms that add a density-independent operator
 * to H and report a constant nuclear energy. external_terms picks the terms from the environment
 * record, after which each one works from its own stored data. with_environment applies a subset
 * of the same operators directly to a copy of H, so the two must keep the same order.
 */
#include "orvexlib/scf_external_terms.hpp"

#include "algebralib/lapack.hpp"

#include <utility>

namespace qx::scf {

namespace {

// Fills the nuclear slot alone, leaving the other parts of the energy at their defaults.
term_energy nuclear_part(double e) {
    term_energy t;
    t.nuclear = e;
    return t;
}

// Stops at the shorter of the two, so an empty v leaves h unchanged; with_environment relies on
// this when there is no frozen density or no sites.
void add_matrix(std::vector<double>& h, const std::vector<double>& v) {
    for (std::size_t k = 0; k < h.size() && k < v.size(); ++k)
        h[k] = h[k] + v[k];
}

} // namespace

potential_term::potential_term(const std::vector<double>& v, double nuclei) : v_(v), nuclei_(nuclei) {}

term_energy potential_term::energy() const {
    return nuclear_part(nuclei_);
}

void potential_term::add_fixed_one_electron(std::vector<double>& h) const {
    add_matrix(h, v_);
}

lattice_term::lattice_term(std::function<void(std::vector<double>&)> add, double nuclei)
    : add_(std::move(add)), nuclei_(nuclei) {}

term_energy lattice_term::energy() const {
    return nuclear_part(nuclei_);
}

void lattice_term::add_fixed_one_electron(std::vector<double>& h) const {
    add_(h);
}

field_term::field_term(const std::vector<double>& dipole, const std::array<double, 3>& field, double nuclei)
    : dipole_(dipole), field_(field), nuclei_(nuclei) {}

term_energy field_term::energy() const {
    return nuclear_part(nuclei_);
}

void field_term::add_fixed_one_electron(std::vector<double>& h) const {
    // The x, y and z triangles lie back to back, so a third of the length is one triangle; the
    // component c starts at c * ntri.
    const i64 ntri = i64(dipole_.size() / 3);
    for (i64 c = 0; c < 3; ++c)
        daxpy(std::min<i64>(ntri, i64(h.size())), field_[zu(c)], dipole_.data() + c * ntri, 1, h.data(), 1);
}

std::vector<std::unique_ptr<scf_term>> external_terms(const scf_environment& env) {
    std::vector<std::unique_ptr<scf_term>> t;
    if (env.lattice) t.push_back(std::make_unique<lattice_term>(env.lattice, env.lattice_nuclei));
    // The frozen density brings no nuclear energy here, hence the 0.0.
    if (!env.frozen.empty()) t.push_back(std::make_unique<potential_term>(env.frozen, 0.0));
    if (env.dispersion) t.push_back(std::make_unique<dispersion_term>(env.edisp));
    if (!env.sites.empty()) t.push_back(std::make_unique<potential_term>(env.sites, env.sites_nuclei));
    if (env.field_on) t.push_back(std::make_unique<field_term>(env.dipole, env.field, env.field_nuclei));
    return t;
}

// The field and the dispersion energy are not included. The lattice callback is skipped for an
// empty h.
std::vector<double> with_environment(const scf_environment& env, const std::vector<double>& h) {
    std::vector<double> r = h;
    if (env.lattice && !r.empty()) env.lattice(r);
    add_matrix(r, env.frozen);
    add_matrix(r, env.sites);
    return r;
}

// The sign is opposite to that of field_term because the nuclei carry positive charge: a z field
// of 0.01 subtracts 0.01 times the z matrix. The integrals arrive as three square AO matrices in
// sequence, and each is converted to the layout of h before it is added.
void nuclear_field_term::add_fixed_one_electron(std::vector<double>& h) const {
    const std::vector<double> r = one_electron(nuc_, "diplen", integral_basis::cartesian);
    const std::size_t nsq = r.size() / 3;
    std::vector<double> rc(h.size());
    for (std::size_t k = 0; k < 3; ++k) {
        // A zero component would add nothing, so its transformation is saved.
        if (field_[k] == 0.0) continue;
        builder_.from_ao(std::vector<double>(r.begin() + std::ptrdiff_t(k * nsq),
                                             r.begin() + std::ptrdiff_t((k + 1) * nsq)),
                         rc.data());
        for (std::size_t p = 0; p < h.size(); ++p)
            h[p] -= field_[k] * rc[p];
    }
}

} // namespace qx::scf
