/*
 * Runs a UFF pre-optimisation from start-up to exit status. ffgeom_main wraps run_ffgeom, which
 * fills one ffgeom_run stage by stage: parameters and input first, then coordinates and
 * neighbours, then term lists and charges, and last the optimisation. Later stages read what
 * earlier ones left in that struct, so the calls can't be reordered freely. The product of the
 * input's modus and the code from topology_code decides which parts of the topology are computed,
 * which are read from file, and whether optimise runs. A stop thrown on the way is printed and
 * turned into exit status 1.
 */
#include "ffgeom/driver.hpp"

#include "relaxlib/xerbla.hpp"
#include "releaslib/release.hpp"
#include "ufflib/coord_input.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/text_lines.hpp"
#include "ufflib/topology_file.hpp"
#include "ufflib/typing.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/checked_stdout.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/quivr_setup.hpp"
#include "utilmod/sys_struct.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace qx::uff {

namespace {

namespace fs = std::filesystem;

// The topology-file check: 1 without a file, else 2 (the last key line names the 1-2 neighbours) or
// 3 (the 1-3 neighbours); a file with neither stops the run.
std::int64_t topology_code(const std::string& file, bool& countsonly) {
    countsonly = false;
    if (!fs::exists(file)) return 1;
    bool opened = false;
    const std::vector<std::string> lines = read_text_lines(file, opened, 80);
    std::int64_t code = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.find("nxtnei12") != std::string::npos) {
            std::int64_t v = 0;
            const std::string in = "nxtnei12 in " + file;
            // The marker is read from the second line after the key: for a key at index 4 it is
            // lines[6]. Only a readable -9 there sets countsonly; a file that ends sooner or a
            // failed read leaves it false.
            countsonly = i + 2 < lines.size() &&
                         lread(lines[i + 2], fref(v, number_domain::integer(), "marker", in)) == iostat_ok &&
                         v == -9;
            code = 2;
        } else if (l.find("nxtnei13") != std::string::npos) {
            code = 3;
        }
    }
    if (code == 0) stop_run(fstr("(a)", "<UFF> : topology-file is bad !"));
    return code;
}

// The heading is printed even when every switch is off. The order of the table is the order of the
// printed lines.
void print_terms(const term_switches& t) {
    std::cout << fstr("(a)", "<UFF> The following terms are included in the Force Field !");
    const std::pair<bool, const char*> lines[] = {{t.bond, "<UFF> Bond      terms       are included !"},
                                                  {t.angle, "<UFF> Angle     terms       are included !"},
                                                  {t.torsion, "<UFF> Torsion   terms       are included !"},
                                                  {t.inversion, "<UFF> Inversion terms       are included !"},
                                                  {t.vdw, "<UFF> Nonbonded terms (vdW) are included !"},
                                                  {t.el, "<UFF> Nonbonded terms (el)  are included !"}};
    for (const auto& [on, text] : lines)
        if (on) std::cout << fstr("(a)", text);
}

int run_ffgeom(int argc, char** argv) {
    set_command_line(argc, argv);
    quivr_run run;
    // ffgeom may start without a control file (it writes one); the step marker needs one to live in.
    const bool marker = fs::exists("control");
    // marker keeps the state found at start-up and goes to quivr_end unchanged. By then creatcon
    // has been called for "control", so testing for the file again could give another answer.
    quivr_setup({.program = "ffgeom", .nwords = command_argument_count(), .marker = marker}, run);
    timex("init", "UFF (total)");
    ffgeom_run r;
    // A substring is enough, so "-interactive" and "interactiv" both switch it on.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).find("interactiv") != std::string::npos) {
            r.interactive = true;
            std::cout << "\n UFF will be used interactively\n\n";
        }

    timex("init", "Pre.Proc.");
    // The release line again, now after the interactive notes, right above the program's banner.
    releas("ffgeom");
    std::cout << fstr("(15x,a)", "", "                      f f g e o m", "");
    rdparm("uffparms.in", r.types, std::cout);
    r.natoms = fnatoms("coord");
    r.ncart = 3 * r.natoms;
    r.in = uffrdinput("control", r.natoms);
    r.sw.terms = r.in.terms;
    const std::int64_t ntrans = group_order(r.in.symmetry);
    bool debug_read = false;
    type_keyword::get_ikeyword(run.v.uffdebug, r.debug, debug_read);
    if (debug_read) std::cout << fstr("(/,a,i2)", "<UFF> Debug print level is set to ", r.debug);
    print_terms(r.in.terms);

    allocate_topology(r.top, r.natoms);
    structure s;
    allocate_struct(r.natoms, s);
    const double n = static_cast<double>(r.natoms);
    const double words = static_cast<double>(sizeof_struct(s));
    // The estimate is a byte count divided by 1048576; it is printed and limits nothing. Its
    // quadratic term grows fastest: for 100 atoms that term alone is 572 * 100 * 100 = 5720000
    // bytes, about 5.46 MB.
    std::cout << fstr(
        "(/,a,f8.2,a,/)", "<UFF> Required memory :",
        (572.0 * n * n + 36696.0 * n + 8.0 * n * static_cast<double>(ntrans) + 8.0 * words + 27590.0) /
            1048576.0,
        " MB");
    // The file can only switch lmd on; without it the value from the input stands.
    if (fs::exists("mdmaster")) r.in.s.lmd = true;

    uffrdcoord("coord", r.xyz, r.labels, r.natoms);
    getflist(r.xyz, r.labels, r.nfree, r.nafix, r.undosort, std::cout);
    r.charge = getchg(r.labels);
    r.sym = symmetry(r.in.symmetry, 1.0e-6, r.xyz, r.natoms);
    getgp(r.top, r.labels);

    bool countsonly = false;
    const std::string& topofile = r.in.topofile;
    // The input brings a sign and the file a size: -1 times code 2 gives -2. The magnitude picks
    // the source of the topology below, and a negative product ends the work once the topology is
    // written.
    r.in.s.modus *= topology_code(topofile, countsonly);
    const std::int64_t modus = r.in.s.modus;
    if (std::abs(modus) == 1)
        getnxt12(r.top, r.xyz.data(), r.in.s.dfac, r.interactive, r.labels, std::cin, std::cout);
    else
        rdnxt12(topofile, countsonly, r.xyz.data(), r.top);
    autouff(r.top, r.labels);
    atomtype(r.top, r.types);
    std::cout << boana(r.top, r.labels);
    timex("measure", "Pre.Proc.");

    timex("init", "Topology");
    allocate_or_stop(r.q, static_cast<std::size_t>(r.natoms), 0.0, "q");
    // At magnitude 1 or 2 only the neighbours are known so far, so the term lists and the charges
    // are computed here. Otherwise intopo takes the topology and the charges from the file. Both
    // branches check for coincident atoms once the topology is filled.
    if (std::abs(modus) == 1 || std::abs(modus) == 2) {
        build_term_lists(r.top, r.xyz.data(), r.types);
        check_coincident(r.top, r.xyz.data());
        timex("init", "QEq");
        qeq(r.xyz, r.top, r.labels, r.types, r.q, r.in.s.qtot, std::cout);
        timex("measure", "QEq");
    } else {
        intopo(topofile, modus, r.top, r.q);
        check_coincident(r.top, r.xyz.data());
    }
    std::cout << fstr("(a,i5)", " Molecule: natoms=", r.natoms);
    for (std::int64_t a = 0; a < r.natoms; ++a) {
        const auto k = static_cast<std::size_t>(a);
        std::cout << fstr("(a,1x,a,3(1x,f20.14))", pad_to(r.labels[k], 8), pad_to(r.top.ufftype[k], 8),
                          r.xyz[3 * k], r.xyz[3 * k + 1], r.xyz[3 * k + 2]);
    }
    std::cout << fstr("(/,a,a,i4)", "<UFF> Number of fixed atoms is ", "nafix=", r.nafix);
    // Written before the optimisation as well as after it, so the file is there when modus is
    // negative or when optimise stops the run.
    outtopo(topofile, r.top, r.q);
    timex("measure", "Topology");

    if (modus >= 0) {
        timex("init", "FF val/prms");
        getval(r.top, r.xyz);
        geteprm(r.top, r.types, r.sw);
        timex("measure", "FF val/prms");
        const std::string dots(49, '.');
        std::cout << free_line() << free_line(dots) << free_line(" Optimization") << free_line(dots)
                  << free_line();
        creatcon("control", "coord", r.in.hessfile, r.in.coordseen);
        r.ncycle_before = rdcy(r.in.gradfile, r.natoms);
        // Typed labels ("c_r", "o_2") name their element for the masses.
        std::vector<std::string> symbols;
        for (const auto& l : r.labels)
            symbols.push_back(pad_to(label_element(l), 8));
        r.mass.assign(static_cast<std::size_t>(r.natoms), 0.0);
        defmss(r.mass, symbols, r.natoms, 0, std::cout);
        optimise(r);
    }

    timex("init", "Postproc.");
    outtopo(topofile, r.top, r.q);
    timex("measure", "Postproc.");
    timex("measure", "UFF (total)");
    timex("display_all", "UFF");
    quivr_end("ffgeom", run.control, run.mpinodes, run.v, run.start_cpu, run.start_wall, marker,
              run.statistics);
    // The check comes before the closing message, so a run whose results could not be written does
    // not claim to have ended normally.
    check_output();
    std::cerr << "UFF ended normally\n";
    return 0;
}

} // namespace

void check_output() {
    checked_stdout::require_written();
}

int ffgeom_main(int argc, char** argv) {
    qx::set_blas_error_stream(&std::cout);
    return program_main("ffgeom", [&] {
        try {
            return run_ffgeom(argc, argv);
        } catch (const stop& s) {
            // The force-field routines hand their stop here: the program decides where it is written.
            std::cout << s.lines();
            // Flushed first, so that the full lines of the stop are out before its short text goes
            // to standard error.
            std::cout.flush();
            if (!s.text().empty()) std::cerr << s.text() << '\n';
            std::cerr.flush();
            return 1;
        }
    });
}

} // namespace qx::uff
