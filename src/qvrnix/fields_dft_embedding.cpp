// Electric fields, integral-file mode, DFT input with the nonlocal-correlation and kinetic-functional
// switches, frozen-density embedding, nuclear repulsion with the dispersion correction and the external
// charges of an orvex run.
#include "qvrnix/stages.hpp"

#include "dftlib/dispersion.hpp"
#include "dftlib/kinetic.hpp"
#include "dftlib/nonlocal.hpp"
#include "intlib/stv.hpp"
#include "orvexlib/fde_files.hpp"
#include "orvexlib/neo_scf.hpp"
#include "orvexlib/scf_common.hpp"
#include "pelib/pe_read.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <iostream>

namespace qx::orvex {

void fields_dft_embedding(run_context& r) {
    const point_group& g = r.calc.group;
    allocate_field_opt(r.fields, 100);
    rdfld(r.fields, r.calc.control, r.mpinodes, g.symop, std::max<std::int64_t>(g.ntrans, 1), std::cout);

    // Integral files: record files, or the stream routines for the first table when $i/o holds a "C".
    for (auto& t : r.intfiles)
        t.rawio = 0;
    if (r.kw.i_o.value.find('C') != std::string::npos) r.intfiles[0].rawio = 1;

    dft_setup_input din;
    din.kw = &r.kw;
    din.nshtype = r.sizes.nshtype;
    din.luhf = r.flags.luhf;
    din.symnuc = &r.calc.symnuc;
    din.xyz = r.calc.mol.xyz.data();
    din.group = &r.calc.group;
    din.grinp.natoms = r.calc.mol.natoms;
    din.grinp.charge = r.calc.mol.charge.data();
    din.grinp.bas = &r.calc.bas;
    din.grinp.scfconv = r.conv.iscfconv;
    din.grinp.mpinodes = r.mpinodes;
    din.grinp.control = r.calc.control;
    din.grinp.program = program_name;
    dft_setup(din, r.dft, std::cout);
    // An analysis of a finished run may name these functionals; only an SCF of this program refuses them.
    if (r.dft.par.dft && !r.flags.lproper) {
        if (r.dft.par.testinteg) quit("test-integ option only implemented in omfun");
        if (r.dft.par.isrsh) quit("range-separated hybrids only in halvern");
    }
    usenl(r.dft.par, 1, r.calc.control, g.symbol, r.kw, r.mpinodes, std::cout);
    std::int64_t kinatom = 0; // the first atom of the kinetic functional: the embedding does not use it
    kin_read(r.calc.control, r.mpinodes, r.fde.kinfun, kinatom, std::cout);

    fde_data::fde_record& fde = r.fde;
    fde_data::fde_read(r.calc.control, r.mpinodes, r.calc.mol.natoms, fde.ifde, fde.ifde_atom, fde.kxcfile,
                       fde.jzfile, std::cout);
    fde_data::allocate_fde(fde, r.sizes.nsaotri, r.sizes.nshtype);
    if ((fde.ifde == 1 || fde.ifde == 2) && r.mpinodes.master) {
        // the file holds the matrix over the basis functions, the run keeps it in its SAO blocks
        const scf::fde_ao_transfer files(r.calc);
        fde_read_kxc(files.ntri_ao(), r.sizes.nshtype, fde.vkxc, fde.kxcfile, std::cout);
        fde.vkxc = files.to_sao(fde.vkxc, r.sizes.nshtype);
    }

    const structure& mol = r.calc.mol;
    if (r.mpinodes.master) {
        r.enuc = nucrep(mol.xyz.data(), mol.charge.data(), mol.natoms);
        std::cout << fstr("(/,a)", "          ------------------------")
                  << fstr("(a,g20.12)", "          nuclear repulsion energy  :", r.enuc)
                  << fstr("(a,/)", "          ------------------------");
    }
    // The dispersion energy and the sites' energy with the nuclei are energy parts of the SCF's terms; the
    // printed sum keeps the order of the set-up.
    scf::scf_environment& env = r.environment;
    env.enuc_total = r.enuc;
    if (usedsp(r.kw, std::cout)) {
        dispersion_libraries libs;
        libs.usexcfun = r.dft.par.usexcfun;
        adddsp(env.enuc_total, mol.xyz.data(), mol.charge.data(), mol.symbol, mol.natoms, r.kw,
               r.calc.control, r.mpinodes, env.edisp, r.dft.par.nfun, r.dft.par.dft, std::cout, libs);
        env.dispersion = true;
    }

    rdmtpembed_args a;
    a.control = r.calc.control;
    // the sites see each quantum proton as a point charge at its centre
    const structure solute = r.flags.lneo ? solute_with_quantum_nuclei(r.nuc) : structure{};
    a.mol = r.flags.lneo ? &solute : &mol;
    a.group = &g;
    a.printlevel = r.kw.printlevel.isread ? r.kw.printlevel.value : 1;
    // a screen ten times tighter than the SCF's integral neglect threshold
    const double thr = r.thresholds.thrint > 0.0 ? r.thresholds.thrint : 1.0e-10;
    a.screen = -std::log(thr) + 2.3;
    a.process = r.mpinodes;
    rdmtpembed(a, env.sites_nuclei, r.embedding.sites, r.embedding.pe, std::cout);
    env.enuc_total += env.sites_nuclei;
    if (r.embedding.pe.pe && r.mpinodes.master) {
        double elj = 0.0;
        pelj(elj, r.embedding.pe, mol.natoms, 1, false, std::cout);
        r.enuc += elj;
        env.enuc_total += elj;
    }
    r.embedding.polarizable = r.embedding.pe.active;
}

} // namespace qx::orvex
