#pragma once
// Natural orbitals of a density: the eigenvectors of S^1/2 D S^1/2 taken back through S^-1/2, so that
// Cno^T S Cno = 1 and the occupation numbers are the eigenvalues, in descending order.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

struct natural_orbitals_result {
    std::vector<double> occ; // n occupation numbers, descending
    std::vector<double> cno; // n x n, column-major, column i = NO i over the basis functions
    double trace = 0.0;      // tr[S^1/2 D S^1/2], the electron count of the density
    double sum_sq = 0.0;     // sum of the squared occupations
};

// s and d square n x n, column-major (d the total density: alpha plus beta). With print the protocol
// (trace, occupations, their sum) goes to out.
natural_orbitals_result nomake(const std::vector<double>& s, const std::vector<double>& d, std::int64_t n,
                               bool print, std::ostream& out);

// Electron count of an occupation set: the plain sum of the occupation numbers, taken to the nearest
// integer once at the end (fractional occupations such as 1.5 + 1.5 give 3).
std::int64_t electron_count(const std::vector<double>& occ);

// <S*S> of a single-determinant density from its natural occupations: (Na - Nb)^2/4 + (Na + Nb) - Q/2,
// Q the sum of the squared NO occupations of the total density.
double natural_s_squared(std::int64_t na, std::int64_t nb, double sum_sq);

// Prints the "<S*S>" line as the natural-orbital protocol ends it.
void print_natural_s_squared(std::int64_t na, std::int64_t nb, double sum_sq, std::ostream& out);

// ---- the natural-orbital step of the analysis ----

// One run of the step. s and d are square n x n over the basis functions (d the total density). The NOs
// form one block "a" over all n functions.
struct mknatu_input {
    std::vector<double> s, d;
    std::int64_t n = 0;
    // occupation sets of the run: 1 closed shells, 2 unrestricted; 3 stands for a restricted run with
    // open shells, which the step refuses
    std::int64_t nsets = 1;
    std::int64_t na = 0, nb = 0;       // electrons of each spin
    std::vector<std::int64_t> lplus1; // per basis function: its angular momentum plus one (printout)
    bool scratch = false;             // scratch mode: naoscr instead of printout and groups
    double threshold = 1.0e-7;        // scratch mode: NOs with a larger occupation are kept
    bool print = true;                // the protocol of the diagonalisation
    std::string control;              // analysis mode: the control file
    std::string natural;              // analysis mode: path of the file natural
    std::string naoscr;               // scratch mode: path of the scratch file
    std::string format = "(4d20.14)"; // coefficient format of $natural orbitals
};

struct mknatu_result {
    bool refused = false;   // restricted open shells: only the message line
    std::int64_t count = 0; // scratch mode: NOs written to naoscr
    natural_orbitals_result no;
};

// Analysis mode: the protocol of nomake with <S*S>, the NOs printed in the SAO layout, the group
// $natural orbital occupation in the file natural (created when missing) and the NOs as $natural orbitals
// where the control file's reference puts them. Scratch mode: nothing printed; naoscr holds four
// unformatted records (S and D packed, the occupations of the kept NOs, their coefficients).
mknatu_result mknatu(const mknatu_input& in, std::ostream& out);

// The records of naoscr as the analysis reads them back; the file is deleted. A missing, short or
// inconsistent file stops the run.
struct naoscr_records {
    std::vector<double> s, d; // packed over n functions
    std::vector<double> occ;  // k occupations
    std::vector<double> coef; // n x k
};
naoscr_records read_naoscr(const std::string& file, std::int64_t n);

} // namespace qx
