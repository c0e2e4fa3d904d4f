#include "cosmolib/cosmo_module.hpp"

#include "utilib/quit.hpp"

#include <filesystem>

namespace qx::cosmo_module {

void cosmo_dummy_alloc(cosmo_settings& s, cosmo_arrays& a) {
    a.nps = 1;
    a.npspher = 0;
    if (s.scratch1.empty()) s.scratch1.assign(1, 0.0);
    if (s.scratch2.empty()) s.scratch2.assign(1, 0.0);
    a.qcos.assign(1, 0.0);
    a.phi.assign(1, 0.0);
    a.ar.assign(1, 0.0);
    a.cosurf.assign(3, 0.0);
    a.a1mat.assign(1, 0.0);
    a.iatsp.assign(2, 0);
    a.allocated = true;
}

void cosmo_setup(const vcontrol& kw, cosmo_settings&, cosmo_arrays&) {
    if (kw.cosmo.value) quit("COSMO solvation ($cosmo) is not available in this build of orvex");
}

void set_no_oc(cosmo_settings& s, bool value) {
    s.no_oc = value;
}

void cosmo_clean(cosmo_settings& s, cosmo_arrays& a) {
    a = cosmo_arrays{};
    s.scratch1.clear();
    s.scratch2.clear();
}

void cosmo_clean_amat_files(const cosmo_settings& s) {
    if (s.keep_amat) return;
    std::error_code ec;
    for (const char* f : {"amat.tmp", "a2mat.tmp", "a3mat.tmp"})
        std::filesystem::remove(f, ec);
}

} // namespace qx::cosmo_module
