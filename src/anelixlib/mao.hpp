#pragma once
// Population analysis based on occupation numbers: modified atomic orbitals (MAOs, the eigenvectors of an
// atom's density block in its own orthonormalised functions), their selection per atom, and the shared
// electron numbers (SENs) of atom pairs, triples and quadruples with the charges they give.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "calculation/calculation.hpp"
#include "utilib/quantity.hpp"

namespace qx {

// The MAO space of a molecule over the natural orbitals of the analysed density.
struct mao_space {
    std::int64_t n = 0, natoms = 0, nno = 0;
    std::vector<std::int64_t> count, offset;                   // MAOs per atom, MAOs before the atom
    std::vector<double> S;                                     // MAO overlap, packed lower triangle over n
    std::vector<double> B;                                     // NO-MAO overlaps, nno x n (NO index fastest)
    std::vector<double> occ;                                   // NO occupations
    std::vector<double> eigenvalue, occupation;                // per MAO
    std::vector<std::int64_t> selected;                        // per MAO: 1 selected
    std::vector<std::int64_t> chosen, fixed, threshold_number; // per atom
    std::vector<double> atom_occupation;                       // per atom: n_A of the selected MAOs
    std::vector<double> contribution;                          // natoms x nno: per NO, atom fastest
    double electrons = 0.0, charge = 0.0;                      // Mulliken count and the molecule's charge
};

// The fixed number of MAOs of an element with nuclear charge z whose ECP replaces core electrons.
std::int64_t mao_fixed_number(double z, std::int64_t core);

// Selects count entries by falling value (equal values: the higher index first), or with count 0 the
// entries above threshold; a negative count selects nothing.
std::vector<std::int64_t> indi(const std::vector<double>& values, double threshold, std::int64_t count);

// One atom's MAOs as a coefficient matrix (rows labelled by their angular momentum), five columns a block,
// with their eigenvalues and occupations; rows beyond L = 6 are refused with a message.
void cprint(std::int64_t ncol, std::int64_t nrow, const std::vector<std::int64_t>& L,
            const std::vector<double>& a, const std::vector<double>& e, const std::vector<double>& occ,
            std::ostream& out);

// Values six to a line, the selected ones marked "*" (mode >= 0), or without marks.
void ocdump(const std::vector<double>& v, const std::vector<std::int64_t>& flags, std::int64_t mode,
            std::ostream& out);

// ---- the input groups of the analysis, read as the analysis reads them ----
// The early check of the analyses' input calls the same readers, so a number refused there is the one the
// analysis would refuse.

// The lines of the control file, as the readers below take them.
std::vector<std::string> control_lines(const std::string& control);

// The eigenvalue an MAO must exceed in mode "thr": any real; at 0 or below every MAO of an atom is
// selected.
inline const quantity mao_selection_threshold{"thr", number_domain::finite()};

// The group line of $mao selection: what is printed and written, and how the MAOs are selected.
struct mao_selection_options {
    std::size_t line = 0;       // index of the group line
    bool at_column_one = false; // only a group line in column 1 carries selection keys and atom lines
    bool dump = false, info = false;
    std::vector<std::int64_t> strip; // per atom, 1: the atom's blocks between angular momenta dropped
    bool strip_faulty = false;       // the strip list was faulty and is ignored
    std::string file;                // the MAO file; empty: none is written
    bool by_occupation = false;      // "occ": every atom by occupation, with its fixed number
    std::string mode = "mix";        // thr, fix, mix or max
    double threshold = 0.1;          // of every atom, read in mode thr
};
mao_selection_options read_mao_selection(const std::vector<std::string>& lines, std::int64_t natoms);

// One atom line of $mao selection: the atoms it lists, their criterion and the number of MAOs chosen.
struct mao_atom_line {
    std::vector<std::int64_t> atoms; // per atom, 1: listed
    bool by_occupation = false;
    bool has_number = false;
    std::int64_t number = 0;
};
std::vector<mao_atom_line> read_mao_atom_lines(const std::vector<std::string>& lines,
                                               const mao_selection_options& o, std::int64_t natoms);

// $shared electron numbers.
struct sen_options {
    bool off = false; // "off" on the group line: no analysis, no charges
    bool two = true, three = true, four = true, symmetry = true;
    double t2 = 0.01, t3 = 0.01, t4 = 0.01;
};
sen_options read_sen_options(const std::vector<std::string>& lines);

// The lines of $special shared electron numbers that may name a group; nothing when the group is absent or
// switched off.
std::optional<std::vector<std::string>> special_group_lines(const std::vector<std::string>& lines);

// The atoms (from 1) of one group line, count holding the MAOs of every atom and n all MAOs. A group whose
// subsets could not all be evaluated within a minute stops the run with the line.
std::vector<std::int64_t> special_group(const std::string& line, std::span<const std::int64_t> count,
                                        std::int64_t n);

// MAOs, their quantities and the selection ($mao selection of the control file: dump, info, strip, file=
// and the selection keys), with the protocol.
mao_space paboon_maos(const calculation& c, const density_sets& d, std::ostream& out);

// Projected electron number of the MAOs flagged in sel (and the per-NO contributions).
double sen(const mao_space& m, const std::vector<std::int64_t>& sel, std::vector<double>* per_no = nullptr);

struct sen_result {
    bool charges_written = false; // false with "$shared electron numbers off" or "2-center off"
    std::vector<double> charges;  // per atom
    std::vector<double> pair;     // packed over atoms: n_AB at (B, A)
    std::vector<double> hypervalent;
    double unassigned = 0.0;
};

// The shared electron numbers of $shared electron numbers: one pair, triple and quadruple of each set of
// symmetry-equivalent ones printed (every one with "no symmetry"), every atom taking its share.
sen_result sencal(const calculation& c, const mao_space& m, std::ostream& out);

// The whole analysis as the population step runs it: MAOs, SENs, the moments of the charges (only when
// the charges were computed) and the groups of $special shared electron numbers.
sen_result paboon(const calculation& c, const density_sets& d, const std::array<double, 35>& moments,
                  std::int64_t npc, std::ostream& out);

} // namespace qx
