#pragma once
// The one output file of a qx2molden run: a Molden file, the same with standard normalisation, an AOMix file,
// the AO-contribution report or an sTDA input file, built in memory section by section and then put in place
// whole (written under a temporary name beside it and renamed), so a failed run never leaves a partial file.
#include <cstdint>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"
#include "qx2molden/orbitals.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quantity.hpp"

namespace qx::molden {

struct vibrations {
    std::int64_t nmodes = 0;
    std::vector<double> wavenumber, intensity; // intensity stored divided by intensity_scale
    std::vector<std::string> symmetry;         // 4 characters
    std::vector<double> modes;                 // 3 natoms x nmodes, column-major
};
// The factor by which the spectrum's km/mol intensities are stored.
inline constexpr double intensity_scale = 1777096.9;

struct file_request {
    std::string name, title, control;
    bool aomix = false, stda = false, ascii = false, mostat = false, norm = false, uhf = false;
    std::string mostat_options; // orbital list, optionally "above" and a threshold
    bool write_mos = false, write_vibrations = false, write_history = false;
    double scf_energy = 0.0;
};

// A real of the Molden and AOMix files and of the history sections, in the E20.14 field. In that field an
// exponent of three digits (a magnitude from about 1e99 on, or below 1e-99) loses its letter,
// "0.10000000000000+307", which the files' readers take as 0.1; such a value is written E22.14E3, with
// its letter, two columns wider. The readers split the lines at blanks, and every field keeps a blank
// before it.
inline const quantity molden_number{"real of the Molden file", number_domain::finite(), "E20.14", "E22.14E3"};
inline const quantity* const qx2molden_quantities[] = {&molden_number};

// The list-directed record of the items: one blank, then texts unchanged, integers in 22 columns and reals
// in 1PG24.15E3.
std::string list_record(const std::vector<fitem>& items);

// Sections, each appended to out. Status 0 when written.
void atmwrt(std::string& out, const calculation& c, std::string_view header, int mode);
void baswrt(std::string& out, const calculation& c);
// The [MO] section, the sTDA orbital records or the AO-contribution report; 1 after the refusal of shells
// above g (with its message on standard output).
int mowrt(std::string& out, const calculation& c, const std::vector<mo_columns>& sets, const file_request& r,
          std::vector<std::int64_t>& order, std::vector<std::int64_t>& type);
void stdaexport(std::string& out, const calculation& c, std::int64_t nmo, bool ascii);
void frwrt(std::string& out, const calculation& c, const vibrations& v);
// The AO order (output position -> program Cartesian function) and type tables of the [MO] writer in AOMix
// mode, from the basis alone; false for a basis above g, which has no such order.
bool ao_tables(const calculation& c, std::vector<std::int64_t>& order, std::vector<std::int64_t>& type);

// Builds the whole file; returns 0, or the status of the section that refused.
int wrmolden(std::string& out, const calculation& c, const std::vector<mo_columns>& sets, const vibrations& v,
             const file_request& r);

// Puts content in place under name: written to a temporary file in the same directory and renamed. On a
// failure the temporary file is removed, an existing file of that name stays as it was, and the result is
// nonzero.
int put_file(const std::string& name, const std::string& content);

} // namespace qx::molden
