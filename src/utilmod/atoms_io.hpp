#pragma once
// The $atoms group: which basis sets, ECP and auxiliary sets each atom uses, and explicit charges,
// masses, isotopes and gyromagnetic values. Three readers serve different callers (all options; the
// orbital basis, charges, ECPs and masses; one auxiliary kind), and one writer puts a group back.
//
// Name lists hold 80-character nicknames; the basis and auxiliary lists count from 0 (entry 0 "none"),
// the ECP list from 1. Per-atom arrays count from 1 (element 0 unused). Messages go to unit iout.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utilib/quantity.hpp"

namespace qx {

// The nuclear charge an $atoms entry gives: not negative (0 leaves a ghost atom with its basis), and
// written back into the group in its field, which holds less than 1000 (a larger charge was written as
// asterisks, which the reader refuses; row atoms_charge_beyond_its_field). Water's SCF energies no longer
// fit their printed field at 1e6 (O), and 1e300 ends the SCF late on an infinite residual.
inline const quantity atoms_charge{
    .name = "charge", .domain = number_domain::non_negative(), .descriptor = "f12.8"};

enum class atoms_kind { basis, ecp, cbas, jbas, jkbas, cabs, cobas, xbas, nbas };
inline constexpr int n_name_kinds = 9;

struct name_list {
    std::vector<std::string> names; // 80 characters each; entry 0 is "none" for every kind but ecp
    std::int64_t count = 0;
};

struct atoms_data {
    std::int64_t natoms = 0;
    std::vector<std::int64_t> igrpat;
    name_list lists[n_name_kinds];
    std::vector<std::int64_t> index[n_name_kinds]; // per atom; -1 undefined (ecp: 0 = none)
    std::vector<double> atchg, atmass, atgyro;
    std::vector<std::int64_t> ichgset, imasset, atiso, iisoset, igyroset;
    std::vector<std::int64_t> litval; // atoaux only

    // Sizes every array for natoms atoms: counts 0, entry 0 "none", indices -1 (ecp 0), flags 0.
    void prepare(std::int64_t n);
    name_list& list(atoms_kind k) { return lists[int(k)]; }
    std::vector<std::int64_t>& idx(atoms_kind k) { return index[int(k)]; }
};

// Reads every option; charges keep the preset values unless "charge=" sets them.
void ratdat(std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view controlfile,
            atoms_data& d, std::int64_t& ierror, std::int64_t iout, std::span<const std::int64_t> mapat = {});
// Reads "basis=", "charge=", "ecp=" and "mass=" on lines of up to 1024 characters.
void atodef(std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view controlfile,
            atoms_data& d, std::int64_t& ierror, std::int64_t iout, std::int64_t mapsw = 1,
            std::span<const std::int64_t> mapat = {});
// Reads the option auxkey (its nicknames go to list basis of d, the indices to idx(basis)) and the
// litmax lines (into d.litval, by order of appearance).
void atoaux(std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view controlfile,
            atoms_data& d, std::string_view auxkey, std::int64_t& ierror, std::int64_t iout,
            std::int64_t mapsw = 1, std::span<const std::int64_t> mapat = {});

// Writes $atoms from the tables of ratdat into the control file in place of the old group; iscr is an
// open scratch unit that stays open. The group keeps every kind of nickname, nbas included.
void wratoms(std::string_view controlfile, atoms_data& d, std::span<const std::string> atsym,
             std::int64_t iscr);

} // namespace qx
