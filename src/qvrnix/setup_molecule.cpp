// The molecule, its basis sets and ECPs, and the integral thresholds of an orvex run.
#include "qvrnix/stages.hpp"

#include "symlib/unique_pairs.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/basis_print.hpp"
#include "utilmod/packed_index.hpp"
#include "utilmod/run_settings.hpp"
#include "utilmod/scratch_files.hpp"
#include "utilmod/structure_io.hpp"

#include <cstdlib>
#include <iostream>

namespace qx::orvex {

namespace {

// The basis of one kind over the structure the calculation already holds.
void read_basis(calculation& c, const mpiparam& p, std::string_view kind) {
    const std::vector<std::string> symbols(c.mol.symbol.begin(), c.mol.symbol.begin() + c.mol.natoms);
    rdbasisset(
        {.cntrl = c.control, .kind = kind, .natoms = c.mol.natoms, .symbols = symbols, .lspher = c.spherical},
        p, c.bas, std::cout);
    c.bas.natoms = c.mol.natoms;
    // The symmetry set-up ends in the table of the unordered shell pairs; the work before it (the nuclear
    // repulsion over all atom pairs among it) would take hours for a structure whose table cannot fit.
    require_pair_table_memory(c.bas.nshell, 1);
}

} // namespace

void setup_molecule(run_context& r) {
    calculation& c = r.calc;
    c.directory = ".";
    c.control = std::string(trim_right(r.control));

    std::string path;
    std::int64_t status = 0;
    files(r.flags.iuctrl, c.control, r.mpinodes, " ", path, files_orvex, status);

    // The protocol follows the set-up: the structure and the title stand before the basis-set lines.
    rdstructure(c.control, r.mpinodes, false, c.mol, std::cout);
    setatattrib(c.control, r.mpinodes, c.mol, std::cout);
    prntstructure(0, c.mol, std::cout);
    std::vector<std::int64_t> sizes;
    pople(c.control, r.mpinodes, 10, sizes, c.spherical);
    titinp(c.control, r.mpinodes, r.title, std::cout);
    read_basis(c, r.mpinodes, r.flags.lcofock ? "cobas" : "basis");
    prntbasisset("", c.spherical, 1, c.bas.lmaxp1, c.bas, std::cout);
    load_ecp_assignments(c, r.mpinodes);
    // Quantum nuclei ($nucorb, unrestricted with $nucuhf) get their basis over the same structure.
    r.flags.lneo = r.kw.nucorb.value;
    r.flags.lnucuhf = r.kw.nucuhf.value;
    if (r.flags.lneo) {
        r.nuc.directory = c.directory;
        r.nuc.control = c.control;
        r.nuc.mol = c.mol;
        r.nuc.spherical = c.spherical;
        read_basis(r.nuc, r.mpinodes, "nbas");
        prntbasisset("Nuclear Basis Set", r.nuc.spherical, 1, r.nuc.bas.lmaxp1, r.nuc.bas, std::cout);
    }
    r.flags.ldft = r.kw.dft.value;

    run_sizes& z = r.sizes;
    z.natoms = c.mol.natoms;
    z.nshell = c.bas.nshell;
    z.nbfao = c.bas.nbfao;
    z.nlval = c.bas.lmaxp1;
    r.ipq.assign(std::size_t(z.nbfao + 1), 0);
    setipq(r.ipq.data(), z.nbfao);

    // The statistics file takes the threshold lines of every ordinary one-process run.
    statistics_file& stat = r.statistics;
    stat.parallel = r.mpinodes.parallel;
    stat.unit = r.flags.statunit;
    stat.iosys = r.flags.iosys;
    stat.xdb = r.flags.iosys == 1 && r.kw.xdb.value;
    dinthr(z.nbfao + (r.flags.lneo ? r.nuc.bas.nbfao : 0), r.thresholds, r.scftol, r.kw, r.conv, std::cout,
           stat, r.title);
    r.denconv = -1.0;
    if (r.kw.denconv.isset) {
        r.denconv = r.kw.denconv.value;
        std::cout << fstr("(/,a,/,a,e20.10,/)", " DENSITY CONVERGENCE CHECK SWITCHED ON !",
                          " SCF CONVERGENCE IF RMS(delta[D]) < ", r.denconv);
    }

    load_ecp_parameters(c, r.mpinodes);
    const std::vector<std::string> symbols(c.mol.symbol.begin(), c.mol.symbol.begin() + c.mol.natoms);
    nambf(symbols, c.bas);
    if (r.flags.lneo) nambf(symbols, r.nuc.bas);
    finish_calculation(c);
    z.nbf = c.nbf();
    if (r.flags.lneo) {
        // the classical nuclei as the electrons see them (ECP cores taken off)
        r.nuc.mol = c.mol;
        finish_calculation(r.nuc);
    }
}

} // namespace qx::orvex
