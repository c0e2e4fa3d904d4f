// Energy sums and the nuclear virial analysis of the nuclear-electronic SCF.
#include "orvexlib/neo_energy.hpp"

namespace qx {

void neonewerg(neo_energies& e, double eadd, double erep, const neo_kind& el, const neo_kind& nuc,
               double esetup) {
    e.e1e_back2 = e.e1e_prev;
    e.e2e_back2 = e.e2e_prev;
    e.erep_back2 = (e.e1e_prev + e.e2e_prev) + erep;
    e.e1n_back2 = e.e1n_prev;
    e.e2n_back2 = e.e2n_prev;
    e.e1e_prev = e.e1e;
    e.e2e_prev = e.e2e;
    e.etot_prev = e.etot;
    e.e1n_prev = e.e1n;
    e.e2n_prev = e.e2n;

    double h_e = 0.0, f_e = 0.0, h_n = 0.0, f_n = 0.0, mix_e = 0.0, mix_n = 0.0;
    scf::esumcl(*el.blocks, el.dens, el.h, el.twop, h_e, f_e, el.twospin);
    scf::esumcl(*nuc.blocks, nuc.dens, nuc.h, nuc.twop, h_n, f_n, nuc.twospin);
    // the one-particle traces come out of these calls a second time and are not used
    double unused = 0.0;
    scf::esumcl(*el.blocks, el.dens, el.h, el.mix, unused, mix_e, el.twospin);
    unused = 0.0;
    scf::esumcl(*nuc.blocks, nuc.dens, nuc.h, nuc.mix, unused, mix_n, nuc.twospin);

    // A restricted open shell's operator is the closed-shell one less its own part: the energy counts
    // that part with the open shell's density once less.
    double open_e = 0.0;
    if (!el.twospin)
        for (scf::i64 k = 1; k < el.nsets; ++k)
            scf::esumop(0, *el.blocks, el.dens + k * el.blocks->ntri(), el.twop + k * el.blocks->ntri(),
                        open_e);
    e.mixe = 0.5 * mix_e;
    e.e2e = 0.5 * (f_e - mix_e - open_e);
    e.mixn = 0.5 * mix_n;
    e.e2n = 0.5 * (f_n - mix_n);
    e.e1e = h_e + eadd;
    e.e1n = h_n;
    e.etot = erep + e.e1n + e.e1e + e.e2e + e.mixe + e.e2n + e.mixn;
    if (esetup != 0.0) e.etot -= esetup;
    e.de = e.etot_prev - e.etot;
}

scf::virial_result neovirlap(const neovirlap_input& in, std::ostream& out) {
    const scf::i64 n = in.blocks->ntri();
    for (scf::i64 k = 0; k < n; ++k) {
        in.kinetic[k] /= neo_proton_mass;
    }
    // The nuclear kinetic matrix is not handed to the frozen-density-embedding writer: its file name is
    // the one the electronic analysis has just written, and the embedding wants the electronic matrix.
    scf::virlap_input v;
    v.blocks = in.blocks;
    v.kinetic = in.kinetic;
    v.overlap = in.overlap;
    v.density = in.density;
    v.occ = in.occ;
    v.ncol = in.ncol;
    v.energy = in.energy;
    v.nshls = in.nspin;
    v.converged = in.converged;
    v.lenergy = in.lenergy;
    v.control = in.control;
    v.title = in.title;
    return scf::virlap(v, out);
}

} // namespace qx
