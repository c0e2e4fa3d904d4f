#include "orvexlib/molekel.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <numeric>
#include <string_view>

#include "orvexlib/index_sorts.hpp"
#include "utilib/constants.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"

namespace qx {

namespace {

// Per angular momentum l = 0 .. 4 the block of 2l+1 entries at l*l: entry k names the function of the
// shell (own order 0, 1a, 1b, 2a, 2b, ...) that goes to place k; a negative entry flips its sign.
// Readers of the file expect p as x, y, z and from d on the real solid harmonics in the order
// m = 0, +1, -1, +2, -2, ... with their standard signs. In the program's own functions (symlib/sphtrn.hpp)
// 2a is the sine and 2b the cosine partner, and 3b of f, 2b and 3b of g carry the opposite sign.
constexpr std::array<std::int64_t, 25> order_table_1 = {1, 1, 2,  3, 1, 2, 3,  5, 4, 1,  2, 3, 5,
                                                        4, 6, -7, 1, 2, 3, -5, 4, 6, -7, 9, 8};
// The same with p as z, x, y.
constexpr std::array<std::int64_t, 25> order_table_2 = {1, 3, 1,  2, 1, 2, 3,  5, 4, 1,  2, 3, 5,
                                                        4, 6, -7, 1, 2, 3, -5, 4, 6, -7, 9, 8};

constexpr std::string_view shell_letters = "SPDFG";

// Primitive normalisation that the basis record folds into its contraction coefficients (see cnorm):
// the file carries the coefficients of normalised primitives, as its readers expect.
double primitive_norm(int l, double alpha) {
    return std::pow(2.0 / 3.141592653589793, 0.75) * std::pow(2.0, l) * std::pow(alpha, l / 2.0 + 0.75);
}

void write_items(std::int64_t unit, std::string_view format, std::span<const fitem> items) {
    fio::write_text(unit, fortran_format::cached(format).write(items));
}

} // namespace

std::int64_t get_bfoff(std::span<const std::int64_t> shell_lp1, std::vector<std::int64_t>& offsets) {
    offsets.assign(shell_lp1.size(), 0);
    std::int64_t total = 0;
    for (std::size_t s = 0; s < shell_lp1.size(); ++s) {
        offsets[s] = total;
        total += 2 * shell_lp1[s] - 1;
    }
    return total;
}

mkl_order getmklorder(std::int64_t bforder, std::span<const std::int64_t> shell_atom,
                      std::span<const std::int64_t> shell_lp1, std::int64_t natoms, std::int64_t maplen) {
    const std::array<std::int64_t, 25>* table = nullptr;
    if (bforder == 1)
        table = &order_table_1;
    else if (bforder == 2)
        table = &order_table_2;
    else
        quit("unknown case of bforder in getmklorder!");
    mkl_order o;
    o.position.assign(std::size_t(std::max<std::int64_t>(maplen, 0)), 0);
    o.source.assign(o.position.size(), 0);
    o.shell_type.assign(o.position.size(), 0);
    std::vector<std::int64_t> offset;
    get_bfoff(shell_lp1, offset);
    std::int64_t g = 0;
    for (std::int64_t a = 1; a <= natoms; ++a)
        for (std::size_t s = 0; s < shell_lp1.size(); ++s) {
            if (shell_atom[s] != a) continue;
            const std::int64_t L = shell_lp1[s];
            if (L < 1 || L * L > 25) quit("Angular momentum out of range in getmklorder");
            for (std::int64_t k = 1; k <= 2 * L - 1; ++k) {
                const std::int64_t e = (*table)[std::size_t((L - 1) * (L - 1) + k - 1)];
                const std::int64_t own = offset[s] + std::abs(e), out = g + k;
                if (own > maplen || out > maplen) quit("getmklorder: order maps shorter than the basis");
                const std::int64_t sign = e < 0 ? -1 : 1;
                o.shell_type[std::size_t(out - 1)] = L;
                o.source[std::size_t(out - 1)] = sign * own;
                o.position[std::size_t(own - 1)] = sign * out;
            }
            g += 2 * L - 1;
        }
    o.nbf = g;
    return o;
}

void mkl_out(const mkl_out_args& a, std::ostream& out) {
    const structure& mol = *a.mol;
    const basis_view& bas = *a.bas;
    const std::int64_t natoms = mol.natoms;

    // Shells the file cannot hold are refused before anything is written.
    bool cartesian_dl = false;
    for (const shell& s : bas.shells) {
        const std::int64_t typ = s.l + 1;
        if (typ == 6 || typ == 7) quit("mkl_out> lreord only adapted up to G-functions!");
        if (typ < 1 || typ > 7) {
            out << lstr("mkl_out> typ = ", typ);
            quit("Unknown case in mkl_out!");
        }
        if (!bas.pure && s.l >= 2) cartesian_dl = true;
    }
    if (cartesian_dl) {
        out << lstr("WARNING: mkl_out needs spherical d, f and g functions, the basis is Cartesian:",
                    "no soc.mkl written!");
        return;
    }
    const std::size_t nirrep = a.nmo.size();
    if (a.nocc.size() != nirrep || a.ndim.size() != nirrep) quit("mkl_out: irrep lists of different lengths");
    std::int64_t t = 0, nocc_cols = 0, nmo_tot = 0;
    for (std::size_t i = 0; i < nirrep; ++i) {
        if (a.nocc[i] < 0 || a.nocc[i] > a.nmo[i]) quit("mkl_out: occupied orbitals out of range");
        t += a.ndim[i] * a.nmo[i];
        nocc_cols += a.ndim[i] * a.nocc[i];
        nmo_tot += a.nmo[i];
    }

    std::int64_t unit = file_utils::open_seq(a.file, {.form = "formatted", .status = "replace"});
    out << lstr("Generating MKL output file \"" + a.file + "\"...");
    fio::write_text(unit, "$MKL\n#\n# MKL format file produced by QUIVRANEX\n#\n");
    fio::write_text(unit, "$REL\n  soctype 3\n  socflags 1,2,3,0\n");
    fio::write_text(unit, fstr("(a,/,/)", "$END"));
    fio::write_text(unit, "$CHAR_MULT\n");
    fio::write(unit, "(2i3)", a.charge, a.multiplicity);
    fio::write_text(unit, fstr("(a,/,/)", "$END"));
    fio::write_text(unit, "$COORD\n");
    for (std::int64_t i = 1; i <= natoms; ++i) {
        // An ECP atom's reduced charge names a different element: the viewer is given the atom's own.
        std::int64_t z = std::int64_t(mol.charge[std::size_t(i - 1)]);
        if (std::size_t(i) <= a.ncore.size() && a.ncore[std::size_t(i - 1)] > 0) {
            std::string sym = mol.symbol[std::size_t(i - 1)];
            z = nuchar(sym);
        }
        fio::write(unit, "(i3,3f12.6)", z, mol.x(1, i) * bohr_angstrom_molekel,
                   mol.x(2, i) * bohr_angstrom_molekel, mol.x(3, i) * bohr_angstrom_molekel);
    }
    fio::write_text(unit, fstr("(a,/,/)", "$END"));

    fio::write_text(unit, "$BASIS\n");
    for (std::int64_t at = 1; at <= natoms; ++at) {
        for (std::int64_t s = 1; s <= bas.nshell(); ++s) {
            if (bas.shell2atom[std::size_t(s - 1)] != at) continue;
            const shell& sh = bas[s];
            fio::write(unit, "(i2,1x,a1,f5.1)", sh.l + 1, std::string(1, shell_letters[std::size_t(sh.l)]),
                       1.0);
            for (std::size_t p = 0; p < sh.nprim(); ++p)
                fio::write(unit, "(2f20.10)", sh.alpha[p], sh.contr[p] / primitive_norm(sh.l, sh.alpha[p]));
        }
        if (at < natoms) fio::write_text(unit, "$$\n");
    }
    fio::write_text(unit, fstr("(a,/,/)", "$END"));

    fio::write_text(unit, "$COEFF_ALPHA\n");
    std::vector<std::int64_t> atoms(std::size_t(bas.nshell())), lp1(atoms.size());
    for (std::size_t s = 0; s < atoms.size(); ++s) {
        atoms[s] = bas.shell2atom[s];
        lp1[s] = bas.shells[s].l + 1;
    }
    const mkl_order ord = getmklorder(1, atoms, lp1, natoms, std::max(bas.ncart, bas.nbf));
    const std::int64_t nbf = ord.nbf;

    std::vector<double> ao(std::size_t(nbf * t), 0.0);
    std::vector<std::int64_t> tags(std::size_t(nmo_tot), 0);
    if (t > 0)
        tsucao({.c = a.coef, .res = ao.data(), .x = a.saoao, .nsao = a.nmo.data(), .nfirst = a.nocc.data(),
                .ndim = a.ndim.data(), .nsecond = a.nmo.data(), .ntag0 = a.nocc.data(), .tags = tags.data(),
                .g2start = nocc_cols, .nao = nbf, .ncols = t, .nirrep = std::int64_t(nirrep), .second_region = true});
    if (a.nbeta > 0) out << lstr("WARNING: mkl_out not (yet) adapted to UHF... using RHF output instead!");

    // Energies in the column order of tsucao: the occupied orbitals of all irreps, then the virtual ones,
    // each orbital once per partner function.
    std::vector<double> energy;
    energy.reserve(std::size_t(t));
    for (int part = 0; part < 2; ++part) {
        std::int64_t off = 0;
        for (std::size_t i = 0; i < nirrep; ++i) {
            const std::int64_t lo = part == 0 ? 0 : a.nocc[i], hi = part == 0 ? a.nocc[i] : a.nmo[i];
            for (std::int64_t k = lo; k < hi; ++k)
                for (std::int64_t p = 0; p < a.ndim[i]; ++p)
                    energy.push_back(a.eig[off + k]);
            off += a.nmo[i];
        }
    }
    std::vector<std::int64_t> perm(static_cast<std::size_t>(t));
    std::iota(perm.begin(), perm.end(), 1);
    idxsortx(energy, perm, t, 1);

    std::vector<fitem> items;
    for (std::int64_t b0 = 0; b0 < t; b0 += 5) {
        const std::int64_t r = std::min<std::int64_t>(5, t - b0);
        if (r == 5)
            fio::write_text(unit, fstr("(' a1g',' a1g',' a1g',' a1g',' a1g')"));
        else {
            items.assign(std::size_t(r), fitem(" a1g"));
            write_items(unit, "(5a)", items);
        }
        items.clear();
        for (std::int64_t k = b0; k < b0 + r; ++k)
            items.emplace_back(energy[std::size_t(k)]);
        write_items(unit, "(5f15.8)", items);
        for (std::int64_t q = 1; q <= nbf; ++q) {
            const std::int64_t m = ord.source[std::size_t(q - 1)];
            const double sign = m < 0 ? -1.0 : 1.0;
            items.clear();
            for (std::int64_t k = b0; k < b0 + r; ++k)
                items.emplace_back(sign *
                                   ao[std::size_t((perm[std::size_t(k)] - 1) * nbf + std::abs(m) - 1)]);
            write_items(unit, "(5f15.8)", items);
        }
    }
    fio::write_text(unit, fstr("(a,/,/)", "$END"));

    // Each column keeps its own occupation through the sort, so a non-aufbau occupation stays right.
    fio::write_text(unit, "$OCC_ALPHA\n");
    items.clear();
    for (std::int64_t k = 0; k < t; ++k)
        items.emplace_back(perm[std::size_t(k)] <= nocc_cols ? 2.0 : 0.0);
    write_items(unit, "(5f12.8)", items);
    fio::write_text(unit, fstr("(a,/,/)", "$END"));
    file_utils::releaseunit(unit, "keep");
    out << lstr("Generation of MKL output finished.");
}

} // namespace qx
