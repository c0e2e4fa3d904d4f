#include "orvexlib/scf_external_terms.hpp"

#include "algebralib/lapack.hpp"

namespace qx::scf {

namespace {

term_energy nuclear_part(double e) {
    term_energy t;
    t.nuclear = e;
    return t;
}

void add_matrix(std::vector<double>& h, const std::vector<double>& v) {
    for (std::size_t k = 0; k < h.size() && k < v.size(); ++k)
        h[k] = h[k] + v[k];
}

} // namespace

site_term::site_term(const sao_blocks& b, const std::vector<double>& v, double nuclei)
    : v_(one_partner(v, b)), nuclei_(nuclei) {}

term_energy site_term::energy() const {
    return nuclear_part(nuclei_);
}

void site_term::add_fixed_one_electron(std::vector<double>& h) const {
    add_matrix(h, v_);
}

field_term::field_term(const sao_blocks& b, const std::vector<double>& dipole,
                       const std::array<double, 3>& field, double nuclei)
    : field_(field), nuclei_(nuclei) {
    const std::size_t ntri = dipole.size() / 3;
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<double> d(dipole.begin() + std::ptrdiff_t(c * ntri),
                                    dipole.begin() + std::ptrdiff_t((c + 1) * ntri));
        const std::vector<double> p = one_partner(d, b);
        dipole_.insert(dipole_.end(), p.begin(), p.end());
    }
}

term_energy field_term::energy() const {
    return nuclear_part(nuclei_);
}

void field_term::add_fixed_one_electron(std::vector<double>& h) const {
    const i64 ntri = i64(dipole_.size() / 3);
    for (i64 c = 0; c < 3; ++c)
        daxpy(std::min<i64>(ntri, i64(h.size())), field_[zu(c)], dipole_.data() + c * ntri, 1, h.data(), 1);
}

std::vector<std::unique_ptr<scf_term>> external_terms(const scf_environment& env, const sao_blocks& b) {
    std::vector<std::unique_ptr<scf_term>> t;
    if (env.dispersion) t.push_back(std::make_unique<dispersion_term>(env.edisp));
    if (!env.sites.empty()) t.push_back(std::make_unique<site_term>(b, env.sites, env.sites_nuclei));
    if (env.field_on) t.push_back(std::make_unique<field_term>(b, env.dipole, env.field, env.field_nuclei));
    return t;
}

std::vector<double> with_sites(const scf_environment& env, const std::vector<double>& h) {
    std::vector<double> r = h;
    add_matrix(r, env.sites);
    return r;
}

} // namespace qx::scf
