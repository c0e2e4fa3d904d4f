#pragma once
// Reading of a CIF crystal file: symmetry operations, cell parameters and atom sites.
// The reader is a line scanner, not a general CIF parser: tags are found by substring search,
// data lines are split at blanks and numbers are read in free format.
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qx::cifconv {

// A stop of the program: the text goes to standard error; some stops first print a console line
// of their own on standard output. main turns it into a non-zero exit status.
class cif_stop : public std::runtime_error {
  public:
    explicit cif_stop(const std::string& message, std::string console = {})
        : std::runtime_error(message), console_line(std::move(console)) {}
    std::string console_line; // printed list-directed (leading blank) before the message, when not empty
};

// Row r of the new fractional coordinate: coefficients of x, y, z and a translation.
struct symmetry_operation {
    std::array<std::array<double, 4>, 3> m{};
};

struct atom_site {
    std::string symbol; // two characters, blank-padded, in the case read from the file
    double radius = 0.0;
    double x = 0.0, y = 0.0, z = 0.0;
    std::string label; // the first value of its row, as it can be printed
};

struct crystal_input {
    std::vector<symmetry_operation> operations;
    double a = 0.0, b = 0.0, c = 0.0;            // Angstrom
    double alpha = 0.0, beta = 0.0, gamma = 0.0; // degrees
    // The line (from 1) each of a, b, c, alpha, beta, gamma was read from, 0 when not from a file, so
    // that a cell refused later can point at its values.
    std::array<std::size_t, 6> cell_lines{};
    std::vector<atom_site> sites;
    std::vector<std::string> notes; // one line each, shown on the console of a successful run
};

// The tags of a, b, c, alpha, beta, gamma, as messages name them.
inline constexpr std::array<const char*, 6> cell_parameter_names = {"_cell_length_a",   "_cell_length_b",
                                                                    "_cell_length_c",   "_cell_angle_alpha",
                                                                    "_cell_angle_beta", "_cell_angle_gamma"};

// Length of a line buffer; longer lines are cut.
inline constexpr std::size_t line_length = 3000;

// Radius (Angstrom) used to rebuild molecules, keyed by the exact two-character symbol.
double element_radius(std::string_view symbol2);

// The command-line argument must name a ".cif" or ".CIF" file; returns it without trailing blanks.
std::string checked_cif_name(std::string_view argument);

// One operation line such as "-x+1/2, y, 'z'" (in either case); throws cif_stop when a number cannot be read.
symmetry_operation parse_operation(std::string_view text);

// The whole scan of a CIF text given as its lines.
crystal_input read_cif_lines(const std::vector<std::string>& lines);

// Reads the file's lines (cut to line_length, a trailing carriage return and tabs made blanks).
std::vector<std::string> read_cif_file(const std::filesystem::path& name);

} // namespace qx::cifconv
