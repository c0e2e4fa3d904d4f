#pragma once
// Internal state of one readmol call, shared by the hydrogen, charge, bond-order and Kekule stages.
#include <string>

#include "pxlib/elements.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/readers.hpp"
#include "pxlib/records.hpp"

namespace qx::px::detail {

constexpr int no_score = 1234567890;

// An atom with this many electrons has a noble-gas shell (0 for a bare proton).
inline bool noble_gas_shell(int electrons) {
    return electrons == 0 || electrons == 2 || electrons == 10 || electrons == 18 || electrons == 36 ||
           electrons == 54;
}

// How a stage ends: go on, or leave readmol with m.ierr as it stands.
enum class flow { next, stop };

struct perceiver {
    std::string molname; // 300 characters
    molecule& m;
    int iout;
    mbo_table mbo;
    atom_marks bracket{};          // SMILES atoms whose valence the reader fixed
    bool implicit_h = false;       // add missing hydrogens
    symbol_list sym;               // element symbols of a coordinate file
    bool coordinate_input = false; // atoms from coordinates: bonds are perceived
    bool numbers_given = false;    // the reader set the atomic numbers itself
    bool mopac_output = false;
    int npolymer = 0; // polymer marker bonds
    int pass = 1;     // 2 on the re-assignment pass
    bool want_second_pass = false;
    arr1<int, maxat> checkmark{};
    // Kekule bookkeeping of the charge trials.
    int best_score = no_score;
    int kek_total = 0;
    int trial_number = 0; // the charge trial running
    bool accepted_single = false;

    perceiver(const std::string& name, molecule& mol, int out) : molname(name), m(mol), iout(out) {}

    void msg(const std::string& line) const;
    std::string name_word() const;
    bool debug() const { return general.ldebug != 0; }

    // Bond perception from the coordinates (rad: radii by atomic number); a repeated pass starts
    // from the review threshold and the protection marks of the last one.
    flow perceive_bonds(const double* rad);
    double tau = 0.8;
    int bond_passes = 0;
    bool repeat_flag = false;
    bool repeated_pass = false;
    // Set when the bond-order assignment of an open charge fails while the last review deleted
    // long bonds: the bonds are perceived again from the coordinates before giving up.
    bool want_reperception = false;
    // The bond-order assignment failed with code; true when the bonds are to be perceived again.
    bool perceive_again(int code);
    // Protonation list of a MOPAC output ("PROT={n}", "DPROT={n}").
    flow protonate();

    // Hydrogen folding, nitro repair, hydrogen addition and neighbour order.
    flow fold_hydrogens();
    flow prepare_atoms();
    bool lone_without_hydrogens(int i) const;
    // Charge trials, each running the bond-order assignment; ends in acceptance or a refusal.
    flow charge_stage();
    // Opens the written orders of the conjugated rings of a charged molecule given with its orders.
    void open_written_resonance();
    // Bond-order assignment of one charge placement: true when at least one structure was found.
    enum class trial { found, failed, stop };
    trial assign_orders();
    // Kekule structures and final results.
    // searched: the structure needed branch choices of the search, not propagation alone.
    flow record_structure(bool searched);
    flow accept();
    void finish();

    // Valence data of atom i.
    int connections(int i) const { return m.ncon[i] + m.nhyd[i]; }
    bool heavy(int i) const { return m.ian[i] > 1; }
    bool table_entry(int i, int& a) const;
    int valence_sum(int i) const;
    int unassigned(int i) const;
};

} // namespace qx::px::detail
