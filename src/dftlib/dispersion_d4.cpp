/*
 * Runs one D4 calculation as a fixed sequence of calls on a dftd4_backend, where each call fills
 * buffers that later ones read. d4_calculation turns the option text into flags, gets the
 * functional name, and passes coordination numbers, weighting arrays and charges along until the
 * energy and, if asked for, the gradient come out. The backend from shipped_dftd4 ends the run in
 * each calculation routine, so a working library has to come in through the lib argument. Reports
 * go to the stream passed in, and noprint holds them back.
 */
#include "dftlib/dispersion_d4.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/dft_input.hpp"
#include "dftlib/dispersion.hpp"
#include "dftlib/xcfun_binding.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <new>
#include <ostream>
#include <stdexcept>

namespace qx {

namespace {

using i64 = std::int64_t;

// kcal/mol per hartree of the D4 energy line.
constexpr double kcal_per_hartree_d4 = 627.50947428;

// The overrides ignore their arguments and go straight to refuse(), so no output argument is
// filled here. available() returns normally, which lets a caller test for the library before
// starting.
struct refusing_dftd4 final : dftd4_backend {
    bool available() const override { return false; }
    // The attribute is what lets lmbd2string and refq2string below end without returning a string.
    // It holds only as long as quit does not come back.
    [[noreturn]] void refuse() const override {
        quit("D4 dispersion ($disp4) needs the dftd4 library, which is not part of this build");
    }
    void dftd4_header(bool) override { refuse(); }
    void d4par(const std::string&, d4_damping&, i64, i64) override { refuse(); }
    void d4init(const d4_molecule&, double, double, i64, i64&) override { refuse(); }
    std::string lmbd2string(i64) override { refuse(); }
    std::string refq2string(i64) override { refuse(); }
    void prd4ref(const d4_molecule&) override { refuse(); }
    void dncoord_d4(const d4_molecule&, std::vector<double>&, std::vector<double>&) override { refuse(); }
    void d4(const d4_molecule&, i64, double, double, double, const std::vector<double>&, std::vector<double>&,
            std::vector<double>&) override {
        refuse();
    }
    void new_charge_model_2019(const d4_molecule&) override { refuse(); }
    void dncoord_erf(const d4_molecule&, std::vector<double>&, std::vector<double>&) override { refuse(); }
    void eeq_chrgeq(const d4_molecule&, const std::vector<double>&, const std::vector<double>&,
                    std::vector<double>&, double&, std::vector<double>&, std::vector<double>&) override {
        refuse();
    }
    void mdisp(const d4_molecule&, i64, const std::vector<double>&, double, double,
               const std::vector<double>&, const std::vector<double>&, double&, double&, double&,
               std::vector<double>&, std::vector<double>&) override {
        refuse();
    }
    void prmolc6(const d4_molecule&, double, double, double, const std::vector<double>&,
                 const std::vector<double>&, const std::vector<double>&,
                 const std::vector<double>&) override {
        refuse();
    }
    void edisp(const d4_molecule&, i64, const std::vector<double>&, const d4_damping&, double, double,
               const std::vector<double>&, const std::vector<double>&, i64, double&, double&,
               double&) override {
        refuse();
    }
    void dispgrad(const d4_molecule&, i64, const std::vector<double>&, const d4_damping&, double, double,
                  double, const std::vector<double>&, i64, double*, double&,
                  const std::vector<double>&) override {
        refuse();
    }
    void deallocate_chrg() override { refuse(); }
};

// This is a case-sensitive substring search, not a word match: "grad" is also found inside a
// longer word, and "GRAD" is not found.
bool has_word(const std::string& options, const char* word) {
    return options.find(word) != std::string::npos;
}

} // namespace

dftd4_backend& shipped_dftd4() {
    static refusing_dftd4 b;
    return b;
}

// An odd remainder goes to the right: a text of 16 characters in width 49 gets 16 blanks before it
// and 17 after. "Calculation Setup" has 17 characters and gets 16 on both sides.
void generic_header(std::ostream& out, const std::string& text, i64 width, i64 offset) {
    const i64 len = static_cast<i64>(text.size());
    const i64 front = (width - len) / 2;
    const i64 back = width - len - front;
    const std::string rule = std::string(static_cast<std::size_t>(offset + 1), ' ') +
                             std::string(static_cast<std::size_t>(width), '-') + "\n";
    // A text longer than the width makes front or back negative. Clamping to zero keeps the string
    // constructor from getting a huge unsigned count; the bars then simply stand wider than the
    // rules.
    out << rule << std::string(static_cast<std::size_t>(offset), ' ') << '|'
        << std::string(static_cast<std::size_t>(std::max<i64>(front, 0)), ' ') << text
        << std::string(static_cast<std::size_t>(std::max<i64>(back, 0)), ' ') << "|\n"
        << rule;
}

std::string d4_functional_name(bool usexcfun, const std::string& control, const mpiparam& mpinodes,
                               std::ostream& out) {
    if (usexcfun) return std::string(trim_right(xcfun::xcfun_getfuncname()));
    // A local record takes what get_functional finds, so looking up the name leaves the caller's
    // functional settings alone.
    dftpar d;
    d.nfun = -99; // stays so when $dft names no functional
    std::string name = get_functional(d, control, mpinodes, false, out);
    return d.nfun == -99 ? std::string("hf") : name;
}

// The order of the backend calls matters: d4init supplies ndim for the buffer sizes, d4 needs the
// numbers from dncoord_d4, and edisp needs both the d4 arrays and the charges. xyz must hold 3 *
// natoms values, charge and symbols natoms each, and grad 3 * natoms if the options contain
// "grad"; otherwise grad is not touched.
void d4_calculation(i64 natoms, const double* xyz, const double* charge,
                    const std::vector<std::string>& symbols, const std::string& options, double& energy,
                    double* grad, double* celldev, const std::string& control, bool periodic,
                    const double* cell, const mpiparam& mpinodes, std::ostream& out, dftd4_backend& lib,
                    bool usexcfun) {
    (void)celldev;
    (void)periodic;
    (void)cell;
    energy = 0.0;
    modtrace("init", "dftd4");

    const i64 lmbd = 3, refqmode = 5;
    const double wf = 6.0, g_a = 3.0, g_c = 2.0;
    d4_damping dparam;

    // Step 3 keeps the name between calls, as the record of the functional does.
    static std::string func;
    func = d4_functional_name(usexcfun, control, mpinodes, out);

    // noprint wins over verbose, so the verbose tests further down need no second check of silent.
    const bool silent = has_word(options, "noprint");
    const bool verbose = !silent && has_word(options, "verbose");
    const bool molpol = has_word(options, "molpol");
    const bool lgrad = has_word(options, "grad");
    const auto n = static_cast<std::size_t>(std::max<i64>(natoms, 0));
    if (lgrad)
        for (std::size_t i = 0; i < 3 * n; ++i)
            grad[i] = 0.0;

    d4_molecule mol;
    mol.n = natoms;
    mol.xyz.assign(xyz, xyz + 3 * n);
    mol.at.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // An atom whose charge entry is zero (up to 1.0e-16) stays in the molecule with its
        // coordinates but is given atomic number 0, whatever its symbol says.
        i64 z = 0;
        elem(symbols[i], z);
        mol.at[i] = std::abs(charge[i]) > 1.0e-16 ? z : 0;
    }
    mol.chrg = 0.0;

    if (!silent) lib.dftd4_header(verbose);
    lib.d4par(func, dparam, lmbd, refqmode);
    // d4init sets ndim, the length of gw and the edge of the square array c6abns, so the buffers
    // cannot be sized before that call.
    i64 ndim = 0;
    lib.d4init(mol, g_a, g_c, refqmode, ndim);

    if (!silent) {
        generic_header(out, "Calculation Setup", 49, 10);
        out << fstr("(3x,a20,a,i6)", "charge              ", " : ", std::lround(mol.chrg))
            << fstr("(3x,a20,a,a)", "non-additivity corr.", " : ", lib.lmbd2string(lmbd))
            << fstr("(3x,a20,a,a)", "charge model        ", " : ", lib.refq2string(refqmode));
        if (verbose) {
            out << fstr("(3x,a20,a,f6.1)", "weighting factor    ", " : ", wf)
                << fstr("(3x,a20,a,f6.1)", "q-scale height      ", " : ", g_a)
                << fstr("(3x,a20,a,f6.1)", "q-scale steepness   ", " : ", g_c);
        }
        out << fstr("(3x,a)", "damping parameters")
            << fstr("(3x,a20,a,f10.4)", "s6                  ", " : ", dparam.s6)
            << fstr("(3x,a20,a,f10.4)", "s8                  ", " : ", dparam.s8);
        // s10 and s9 are listed only when they differ from the d4_damping defaults of 0.0 and 1.0,
        // unless verbose asks for the full set.
        if (verbose || dparam.s10 != 0.0)
            out << fstr("(3x,a20,a,f10.4)", "s10                 ", " : ", dparam.s10);
        if (verbose || dparam.s9 != 1.0)
            out << fstr("(3x,a20,a,f10.4)", "s9                  ", " : ", dparam.s9);
        out << fstr("(3x,a20,a,f10.4)", "a1                  ", " : ", dparam.a1)
            << fstr("(3x,a20,a,f10.4)", "a2                  ", " : ", dparam.a2) << "\n";
        lib.prd4ref(mol);
    }

    const auto nd = static_cast<std::size_t>(std::max<i64>(ndim, 0));
    std::vector<double> q, covcn, dcovcndr, cn, dcndr, dqdr, gw, c6abns, c6ab, aw, cn3;
    // A size too large for the vector raises length_error and a failed allocation raises
    // bad_alloc; both end in the same message. For 3 atoms dcovcndr and dcndr take 27 values each
    // and dqdr takes 36.
    try {
        q.resize(n);
        covcn.resize(n);
        dcovcndr.resize(3 * n * n);
        cn.resize(n);
        dcndr.resize(3 * n * n);
        dqdr.resize(3 * n * (n + 1));
        gw.resize(nd);
        c6abns.resize(nd * nd);
        c6ab.resize(n * n);
        aw.resize(23 * n);
        cn3.resize(3 * n);
    } catch (const std::bad_alloc&) {
        quit("Memory allocation failed");
    } catch (const std::length_error&) {
        quit("Memory allocation failed");
    }
    double molc6 = 0.0, molc8 = 0.0, mpol = 0.0, e2 = 0.0, e3 = 0.0, es = 0.0;

    lib.dncoord_d4(mol, covcn, dcovcndr);
    lib.d4(mol, ndim, wf, g_a, g_c, covcn, gw, c6abns);
    // The model created here is held inside the backend, so it has to exist before eeq_chrgeq and
    // must stay until the gradient is done.
    lib.new_charge_model_2019(mol);
    lib.dncoord_erf(mol, cn, dcndr);
    lib.eeq_chrgeq(mol, cn, dcndr, q, es, cn3, dqdr);
    // The results of this block go only to prmolc6, so skipping it changes neither the energy nor
    // the gradient.
    if (molpol && !silent) {
        lib.mdisp(mol, ndim, q, g_a, g_c, gw, c6abns, molc6, molc8, mpol, aw, c6ab);
        // aw holds 23 values per atom, and the first of each group is passed on: atom 0 reads
        // aw[0], atom 1 reads aw[23].
        std::vector<double> alpha(n);
        for (std::size_t i = 0; i < n; ++i)
            alpha[i] = aw[23 * i];
        lib.prmolc6(mol, molc6, molc8, mpol, covcn, q, c6ab, alpha);
    }
    if (verbose) generic_header(out, "Dispersion Energy Calculation", 49, 10);
    lib.edisp(mol, ndim, q, dparam, g_a, g_c, gw, c6abns, lmbd, energy, e2, e3);
    if (lgrad) {
        if (verbose) generic_header(out, "Dispersion Gradient Calculation", 49, 10);
        // dispgrad reports an energy of its own. It lands in eout and is dropped, so the value
        // returned to the caller stays the one from edisp.
        double eout = 0.0;
        lib.dispgrad(mol, ndim, q, dparam, wf, g_a, g_c, c6abns, lmbd, grad, eout, dqdr);
    }

    if (!silent) {
        const std::string eq(72, '='), dash(72, '-');
        // The energy is printed in both units: -0.01 hartree appears as -6.2751 kcal/mol followed
        // by -0.0100000000.
        out << eq << "\n"
            << fstr("(1x,a,f11.4,1x,f14.10)", "Edisp  /kcal,au:", energy * kcal_per_hartree_d4, energy);
        if (verbose) {
            out << dash << "\n"
                << fstr("(1x,a,f11.4,1x,f14.10)", "Ed(2)  /kcal,au:", e2 * kcal_per_hartree_d4, e2)
                << fstr("(1x,a,f11.4,1x,f14.10)", "Ed(n)  /kcal,au:", e3 * kcal_per_hartree_d4, e3);
            // The norm runs over all 3 * n components at once, as the square root of the sum of
            // their squares, and is not a per-atom figure.
            if (lgrad) out << fstr("(1x,a,1x,f34.10)", "|Gdisp| =", dnrm2(static_cast<i64>(3 * n), grad, 1));
        }
        out << eq << "\n";
    }
    // Pairs with new_charge_model_2019, so that the next calculation does not start with this
    // molecule's model still held.
    lib.deallocate_chrg();
    modtrace("exit", "dftd4");
}

} // namespace qx
