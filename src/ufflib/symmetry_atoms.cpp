/*
 * Builds the atom tables of a point group from its symbol and a structure. The symbol is split
 * into family, axis and suffix, generators are made from these and multiplied out to the operation
 * matrices, and nucex then finds the image of each atom under each operation. The reduced table,
 * the links to lower atoms and the list of unique atoms are all derived from that image table, so
 * the steps must run in this order. A failure at any step ends the run, so a caller gets complete
 * tables or none.
 */
#include "ufflib/symmetry_atoms.hpp"

#include "symlib/point_group.hpp"
#include "symlib/symrecords.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <iostream>

namespace qx::uff {

namespace {

// Splits the symbol; a family and suffix the program does not support stop the run.
void split_symbol(const std::string& symbol, char& family, char& suffix, std::int64_t& naxis) {
    grpsmb(symbol, family, suffix, naxis, -1, fio::output_stream());
    auto one_of = [](char c, const char* set) { return std::string(set).find(c) != std::string::npos; };
    bool ok = false;
    // A blank suffix stands for none. Family c with suffix v passes, for example, while c with d
    // stops the run, as does family s with any suffix.
    switch (family) {
    case 'c':
        ok = one_of(suffix, " hv");
        break;
    case 'd':
        ok = one_of(suffix, " dh");
        break;
    case 't':
        ok = one_of(suffix, " dh");
        break;
    case 'o':
    case 'i':
        ok = one_of(suffix, " h");
        break;
    case 's':
        ok = suffix == ' ';
        break;
    default:
        ok = false;
    }
    if (!ok) stop_run(fstr("(a)", "<UFF<-symmetry> INVALID SCHOENFLIES SYMBOL ! "));
}

// A structure without the declared symmetry within tol. The tolerance of ffgeom is fixed, so the run
// ends with advice on the coordinates and the group only: a threshold on the $symmetry line, which the
// other programs read, would change nothing here.
[[noreturn]] void missing_image_stop(const nucex_miss& m, const symmetry_atoms& s, double tol,
                                     const std::vector<double>& xyz, std::int64_t natoms) {
    fio::output_stream() << nucex_report(s.symop.data(), s.ntrans, xyz.data(), natoms);
    // Trailing newlines are stripped and one is put in front, so the pieces join into one message
    // without blank lines between them.
    auto line = [](std::string t) {
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return "\n" + t;
    };
    quit("fatal error in nucex." +
         line(fstr("(a,i0,a,i0,a,es7.1,a)", " atom ", m.nucleus, " has no image under operation ", m.operation,
                   " within the tolerance of ffgeom, ", tol, " bohr;")) +
         line(fstr("(a,es9.3,a)", " the nearest atom lies ", m.distance, " bohr from the image.")) +
         "\n Give the coordinates the symmetry of the group to more digits, or name a lower group on the" +
         "\n $symmetry line.");
}

} // namespace

std::int64_t group_order(const std::string& symbol) {
    char family = ' ', suffix = ' ';
    std::int64_t naxis = 0, order = 0;
    split_symbol(symbol, family, suffix, naxis);
    getntrans(family, naxis, suffix, order);
    return order;
}

symmetry_atoms symmetry(const std::string& symbol, double tol, const std::vector<double>& xyz,
                        std::int64_t natoms) {
    symmetry_atoms s;
    char family = ' ', suffix = ' ';
    std::int64_t naxis = 0;
    split_symbol(symbol, family, suffix, naxis);
    // Room for three 3x3 generator matrices.
    std::vector<double> gen(27, 0.0);
    std::int64_t ngen = 0, ierr = 0;
    getgen(family, naxis, suffix, gen.data(), ngen, ierr, -1, fio::output_stream());
    if (ierr != 0) stop_run(fstr("(a)", "<UFF<-symmetry> : Error in getgen"));
    std::int64_t order = 0;
    getntrans(family, naxis, suffix, order);
    // The group order sets the space for the matrices before group fills them; afterwards the
    // array is cut to the ntrans operations found.
    s.symop.assign(static_cast<std::size_t>(9 * order), 0.0);
    std::vector<std::int64_t> invop(static_cast<std::size_t>(order)), f1(invop), f2(invop);
    group(gen.data(), ngen, s.symop.data(), s.ntrans, order, 1.0e-6, invop.data(), f1.data(), f2.data(), ierr,
          -1, fio::output_stream());
    if (ierr != 0) stop_run(fstr("(a)", "<UFF<-symmetry> : Error in group"));
    s.symop.resize(static_cast<std::size_t>(9 * s.ntrans));
    type_symnuc::symnuc rec;
    ierr = -1; // the exchange table reports a missing image back instead of ending the run itself
    nucex_miss miss;
    nucex(rec, s.symop.data(), s.ntrans, tol, xyz.data(), natoms, ierr, false, fio::output_stream(), nullptr,
          nullptr, &miss);
    if (ierr != 0) missing_image_stop(miss, s, tol, xyz, natoms);
    const auto n = static_cast<std::size_t>(natoms), nt = static_cast<std::size_t>(s.ntrans);
    s.ict.assign(n * nt, 0);
    // The images are copied out because rec is released right after. Atoms run fastest: with 3
    // atoms, atom 2 under operation 3 is at index 2 * 3 + 1 = 7.
    for (std::int64_t a = 1; a <= natoms; ++a)
        for (std::int64_t g = 1; g <= s.ntrans; ++g)
            s.ict[static_cast<std::size_t>((g - 1) * natoms + a - 1)] = rec.image(a, g);
    type_symnuc::deallocate_symnuc(rec);
    auto ict = [&](std::int64_t a, std::int64_t g) {
        return s.ict[static_cast<std::size_t>((g - 1) * natoms + a - 1)];
    };
    // The first occurrence of an image stays and repeats become 0: images 1, 1, 2, 2 of an atom
    // turn into 1, 0, 2, 0. The nonzero entries left are the distinct atoms it is mapped onto.
    s.ictred = s.ict;
    for (std::int64_t a = 1; a <= natoms; ++a)
        for (std::int64_t g = 2; g <= s.ntrans; ++g)
            for (std::int64_t h = 1; h < g; ++h)
                if (ict(a, h) == ict(a, g)) s.ictred[static_cast<std::size_t>((g - 1) * natoms + a - 1)] = 0;
    s.jkseq.assign(2 * n, 0);
    for (std::int64_t a = 2; a <= natoms; ++a) {
        bool found = false;
        // Both loops rise and end at the first hit, which yields the lowest b and then its lowest
        // g. Starting at g = 2 relies on operation 1 being the identity, which cannot carry b onto
        // a different atom.
        for (std::int64_t b = 1; b < a && !found; ++b)
            for (std::int64_t g = 2; g <= s.ntrans && !found; ++g)
                if (ict(b, g) == a) {
                    s.jkseq[static_cast<std::size_t>(2 * (a - 1))] = b;
                    s.jkseq[static_cast<std::size_t>(2 * (a - 1) + 1)] = g;
                    found = true;
                }
    }
    // Atoms count from 1, so 0 can mark an atom that no lower one reaches. For water in c2v, with
    // oxygen first, atom 3 is linked to atom 2, which leaves lieff = {1, 2}, nuniq = 2 and nuniq3
    // = 6.
    for (std::int64_t a = 1; a <= natoms; ++a)
        if (s.jkseq[static_cast<std::size_t>(2 * (a - 1))] == 0) s.lieff.push_back(a);
    s.nuniq = static_cast<std::int64_t>(s.lieff.size());
    s.nuniq3 = 3 * s.nuniq;
    return s;
}

} // namespace qx::uff
