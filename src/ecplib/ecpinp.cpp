/*
 * Reads the ECP data sets named by the atoms' ECP types and turns them into the records that the
 * integral code uses. The master process reads one column per type and broadcasts the result;
 * every process then rewrites the columns, per centre for the scalar record and per atom for the
 * spin-orbit record. On the way the core electrons are taken off the nuclear charges. The outer
 * entry finally converts block counts to lmax, so the meaning of nblk depends on how far the input
 * has run.
 */
#include "ecplib/ecpinp.hpp"

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "pdummylib/smpi.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

void out(std::string_view text) {
    fio::write_text(6, text);
}

// Moves unit to the next line that holds exactly text over the 80 columns of a control-file line (leading
// blanks ignored). The search reads on past later group lines up to "$end"; false when the file ends first.
bool find_nickname_line(std::int64_t unit, const std::string& text) {
    const std::string key(trim_right(text));
    std::string line(80, ' ');
    for (;;) {
        std::int64_t ipos = 0;
        getstr(unit, 0, ipos, line, key);
        if (ipos < 1) return false;
        // The search stops at any line containing the trimmed name; comparing with the
        // blank-padded name rejects lines where it is only part of a longer text.
        if (line == text) return true;
        line.assign(80, ' ');
    }
}

// Moves unit, within the current group, past the next line that begins with '*'; lines holding a '*'
// further right are passed over. False when the group or the file ends first.
bool find_star_line(std::int64_t unit) {
    std::string line(80, ' ');
    for (;;) {
        std::int64_t ipos = 0;
        getstr(unit, -1, ipos, line, "*");
        if (ipos < 1) return false;
        if (ipos == 1) return true;
        line.assign(80, ' ');
    }
}

} // namespace

// The steps depend on their order: read per type, broadcast, stage the type columns, choose the
// centres, then fill the centre and atom columns from the staged copies.
void ecpinp(type_ecp::ecp_record& ecp, std::vector<double>& charges, const structure& mol,
            std::int64_t& iprint, std::int64_t /*mxblock*/, std::string_view controlfile,
            const mpiparam& mpinodes) {
    type_ecp::ecpparam& par = ecp.ecp;
    type_ecp::ecpparam& so = ecp.ecpso;
    const std::int64_t natoms = mol.natoms;
    std::int64_t nt = 0;
    // Types are numbered from 1 and 0 means no ECP, so the highest number is also the count of
    // types to read. If it is 0, the routine returns with the charges untouched.
    for (std::int64_t i = 0; i < natoms; ++i)
        nt = std::max(nt, ecp.iecp[i]);
    par.necp = nt;
    if (nt == 0) return;
    out(lstr("number of unique ecp types :", nt));

    std::vector<std::int64_t> ncoretype(std::max<std::int64_t>(natoms, nt), 0);
    // Shared abort path. The code after each call relies on quit not returning.
    auto tail = [] {
        out("\n  <ecpinp> : cannot assign ecp data\n\n");
        quit("fatal error in ecpinp.");
    };
    // Only a serial run or the master touches the file; the other processes get the data from the
    // broadcasts below.
    if (!mpinodes.parallel || mpinodes.nprocs <= 1 || mpinodes.master) {
        std::int64_t unit = file_utils::getunit(controlfile);
        std::string found;
        std::int64_t ifile = 0, iback = 0;
        namfil(unit, controlfile, found, "$ecp ", 5, "file", 4, 1, ifile, 1, iback);
        if (iback == 1) {
            file_utils::releaseunit(unit);
            out(lstr("improper data block $ecp encountered !"));
            tail();
        }
        std::string fname = std::string(trim_right(found));
        // Only the first blank-delimited word of the entry is the file name.
        if (const std::size_t b = fname.find(' '); b != std::string::npos) fname.resize(b);
        fio::open_spec spec;
        spec.file = fname;
        spec.status = fio::file_status::old_file;
        if (fio::open(unit, spec) != 0) {
            file_utils::releaseunit(unit);
            out(lstr("improper data block $ecp encountered !"));
            tail();
        }
        auto fail = [&](std::string_view lines) {
            file_utils::releaseunit(unit);
            out(lines);
            tail();
        };
        std::string line(80, ' ');
        std::int64_t ipos = 0;
        getstr(unit, 1, ipos, line, "$ecp ");
        if (ipos < 1) fail(lstr("missing data block $ecp "));
        // The marks on the group line can raise the print level but never lower it.
        iprint = std::max(iprint, nstr(line, "?", 80, 1));
        for (std::int64_t k = 1; k <= nt; ++k) {
            const std::string nick = pad_to(ecp.ecpname[k - 1], 80);
            const std::string nickt(trim_right(nick));
            // Each type starts its search from the $ecp line again, so the data sets need not be
            // stored in the order of the type numbers.
            getstr(unit, 1, ipos, line, "$ecp ");
            if (!find_nickname_line(unit, nick))
                fail("\n " + std::string(" ecpinp abend : ecp set with nickname ") + nickt + "\n " +
                     " is not contained within file " + fname + "\n\n");
            const std::string f4 = "\n " + std::string(" ecpinp abend : ecp set with nickname ") + nickt +
                                   "\n " + " cannot be read in properly \n\n";
            if (!find_star_line(unit)) fail(f4);
            so.nterm[k - 1] = 0;
            std::int64_t st = 0;
            rdecpparam(unit, k, par, so, ncoretype[k - 1], st, true, fio::output_stream());
            if (st <= 0) fail(f4);
        }
        file_utils::releaseunit(unit);
    }
    so.necp = nt;
    // The core counts travel separately because they are not part of either record.
    if (mpinodes.parallel && mpinodes.nprocs > 1) {
        type_ecp::mpi_bcast_ecpparam(par, mpinodes);
        type_ecp::mpi_bcast_ecpparam(so, mpinodes);
        smpi::smpi_bcast_1d_integer(ncoretype.data(), nt, mpinodes);
    }
    if (par.mxl + 1 > 8) {
        out(lstr("Xdata dimension too small in ecpinp"));
        out(lstr("(Recompile ecplib/ecpinp)"));
        tail();
    }
    // Type columns and centre columns share the arrays: stage the type columns first.
    const std::int64_t nr = par.mxl + 1;
    // Without the copies a centre column could destroy a type column still needed. With atoms of
    // types 2, 1, 1, centre 1 writes type 2 over column 1, which centres 2 and 3 would then read
    // as type 1.
    std::vector<std::int64_t> tf(nr * nt), tl(nr * nt), tclmax(nt), sf(nr * nt), sl(nr * nt), sclmax(nt);
    for (std::int64_t k = 1; k <= nt; ++k) {
        // Still per type here: the block count lmax + 1 and lsomax as read.
        tclmax[k - 1] = par.nblk[k - 1];
        sclmax[k - 1] = so.nblk[k - 1];
        for (std::int64_t r = 1; r <= nr; ++r) {
            tf[(r - 1) + nr * (k - 1)] = ecp_first(par, r, k);
            tl[(r - 1) + nr * (k - 1)] = ecp_last(par, r, k);
            sf[(r - 1) + nr * (k - 1)] = ecp_first(so, r, k);
            sl[(r - 1) + nr * (k - 1)] = ecp_last(so, r, k);
        }
    }

    std::fill(ecp.ncore.begin(), ecp.ncore.end(), 0);
    // From here necp counts centres instead of types; it grows as atoms qualify in the loop below.
    par.necp = 0;
    par.nblkmax = 0;
    bool nocore = false;
    for (std::int64_t i = 1; i <= natoms; ++i) {
        const std::int64_t k = ecp.iecp[i - 1];
        // Atoms without an ECP type or without nuclear charge get no scalar centre and keep ncore
        // = 0.
        if (k == 0 || charges[i - 1] == 0.0) continue;
        ecp.ncore[i - 1] = ncoretype[k - 1];
        // A type without core electrons only gives a message: the atom gets no centre and keeps
        // its full charge. The flag puts one blank line before the first message and one after the
        // last.
        if (ncoretype[k - 1] == 0) {
            std::string text = nocore ? "" : "\n";
            text += fstr("(a,i4,a,i4,a)", " for atom no. ", i, " and ecp type no. ", k,
                         " there are no core electrons ! ");
            out(text);
            nocore = true;
            continue;
        }
        const std::int64_t c = ++par.necp;
        // The reduced charge is floored at zero: 79 with 60 core electrons becomes 19, while 2
        // with 10 becomes 0.
        charges[i - 1] = std::max(0.0, charges[i - 1] - static_cast<double>(ncoretype[k - 1]));
        ecp_centre_atom(par, c) = i;
        par.nblkmax = std::max(par.nblkmax, tclmax[k - 1]);
    }
    if (nocore) out("\n");
    so.necp = par.necp;

    // Running 1-based start of each centre's blocks: centres with 3 and 4 blocks start at 1 and 4,
    // and the next one at 8.
    std::int64_t start = 1;
    for (std::int64_t c = 1; c <= par.necp; ++c) {
        const std::int64_t k = ecp.iecp[ecp_centre_atom(par, c) - 1];
        par.nblk[c - 1] = tclmax[k - 1];
        ecp_centre_block_start(par, c) = start;
        start += par.nblk[c - 1];
        // Rows beyond the centre's block count are not rewritten and may still hold type data, so
        // readers must stop at that count.
        for (std::int64_t r = 1; r <= par.nblk[c - 1]; ++r) {
            ecp_first(par, r, c) = tf[(r - 1) + nr * (k - 1)];
            ecp_last(par, r, c) = tl[(r - 1) + nr * (k - 1)];
        }
    }
    // The spin-orbit columns follow atom numbers, so atoms that got no scalar centre are filled
    // too. Type 0 gives zero rows, which keeps the index k - 1 from being used.
    for (std::int64_t i = 1; i <= natoms; ++i) {
        const std::int64_t k = ecp.iecp[i - 1];
        ecp_atom_lsomax(so, i) = k == 0 ? 0 : sclmax[k - 1];
        for (std::int64_t r = 1; r <= ecp_atom_lsomax(so, i); ++r) {
            ecp_first(so, r, i) = sf[(r - 1) + nr * (k - 1)];
            ecp_last(so, r, i) = sl[(r - 1) + nr * (k - 1)];
        }
    }
    par.nblkmax = 0;
    for (std::int64_t c = 1; c <= par.necp; ++c)
        par.nblkmax = std::max(par.nblkmax, par.nblk[c - 1]);
    so.nblkmax = 0;
    for (std::int64_t i = 1; i <= natoms; ++i)
        so.nblkmax = std::max(so.nblkmax, ecp_atom_lsomax(so, i));

    if (iprint >= 1) {
        const std::string dashes = "          ------------------\n";
        std::string text = "\n";
        text += dashes;
        text += "          -ecp- potential(s)\n";
        text += dashes;
        for (std::int64_t c = 1; c <= par.necp; ++c) {
            const std::int64_t i = ecp_centre_atom(par, c);
            const std::int64_t k = ecp.iecp[i - 1];
            const std::string padded = pad_to(ecp.ecpname[k - 1], 80);
            const std::string nick(trim_right(padded));
            std::string label = fstr("(a,i4)", " center", i);
            label.pop_back();
            label += "  " + nick;
            if (label.size() > 80) label.resize(80);
            // j becomes the atom of the first earlier centre with the same type, and stays 0 if
            // there is none; a repeated potential is then printed as a reference to that atom.
            std::int64_t j = 0;
            for (std::int64_t e = 1; e < c && j == 0; ++e)
                if (ecp.iecp[ecp_centre_atom(par, e) - 1] == k) j = ecp_centre_atom(par, e);
            const std::string first =
                label + fstr("(a,i3,a,i3,a,i2)", "  (ecp no.", c, ")  ncore =", ecp.ncore[i - 1],
                             ",  lmax =", par.nblk[c - 1] - 1);
            if (j != 0) {
                // Two columns of the blank-padded name: a one-letter name keeps its blank.
                const std::string two = " " + padded.substr(0, 2) + ")";
                text += "\n";
                text += first;
                text += fstr("(a,i4,a)", "  (equal to center", j, two);
            } else if (iprint == 1) {
                text += "\n" + first;
            } else {
                text += "\n";
                // The collected text goes out first because wrecp writes to unit 6 itself;
                // otherwise the lines would appear out of order.
                out(text);
                text.clear();
                wrecp(6, par.nblk[c - 1], par, c);
            }
        }
        out(text);
    }
}

// The conversion below changes nblk in place, for example from 4 blocks to lmax 3, so it must
// happen exactly once per input. ecpinp itself still needs the block count for its copying and
// printing.
void kwx_get_ecppar(type_ecp::ecp_record& ecp, std::int64_t& iprint, std::vector<double>& charges,
                    const structure& mol, std::string_view controlfile, const mpiparam& mpinodes) {
    ecpinp(ecp, charges, mol, iprint, 6, controlfile, mpinodes);
    type_ecp::ecpparam& par = ecp.ecp;
    // From here on the centre's entry holds lmax itself (ecp_centre_lmax).
    for (std::int64_t c = 1; c <= par.necp; ++c)
        par.nblk[c - 1] -= 1;
    if (iprint < 2) return;
    std::string text = lstr("Number of ECP centers                :", par.necp);
    for (std::int64_t c = 1; c <= par.necp; ++c) {
        const std::int64_t i = ecp_centre_atom(par, c);
        const std::int64_t lmax = ecp_centre_lmax(par, c);
        const std::string eq(31, '=');
        text += eq + "\n" + lstr("ECP data for atom", i) + eq + "\n\n*\n";
        text += fstr("(a,i4,a,i3)", "    ncore =", ecp.ncore[i - 1], "     lmax=", lmax);
        text += "#        coefficient   r^n          exponent\n";
        // Prints one row's terms; the range includes both ends, so a last index below the first
        // prints nothing.
        auto terms = [&](std::int64_t row) {
            for (std::int64_t t = ecp_first(par, row, c); t <= ecp_last(par, row, c); ++t)
                text += fstr("(f20.7,i5,f20.7)", par.coef[t - 1], par.npow[t - 1], par.alpha[t - 1]);
        };
        text += fstr("(i1)", lmax);
        terms(1);
        // With lmax = 3 the projectors are headed 0-3, 1-3 and 2-3 and come from rows 2, 3 and 4,
        // after the local part in row 1.
        for (std::int64_t l = 0; l < lmax; ++l) {
            text += fstr("(i1,a,i1)", l, "-", lmax);
            terms(l + 2);
        }
        text += "*\n";
    }
    out(text);
}

} // namespace qx
