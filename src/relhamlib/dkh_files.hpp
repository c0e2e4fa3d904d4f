#pragma once
// The four operator files that carry the symbolic DKH Hamiltonian to its numerical evaluation:
// dkhops.35 (the Hamiltonian terms of orders 2 and up), dkhops.36 (the S operators in use), dkhops.37 (the
// T operators) and dkhops.38 (the U operators); the reduction and definition passes that write them, and
// the symbolic driver parser1.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "relhamlib/dkh_normal_form.hpp"

namespace qx::dkh {

// Where a run keeps its operator files: the process scratch directory of the run, or, without one, a
// directory of its own, so that two runs in one working directory never read each other's operators.
class dkh_scratch {
  public:
    dkh_scratch();
    ~dkh_scratch();
    dkh_scratch(const dkh_scratch&) = delete;
    dkh_scratch& operator=(const dkh_scratch&) = delete;
    // The path of dkhops.<unit> (unit 35 to 38).
    std::filesystem::path path(int unit) const;
    // Deletes the four files.
    void remove_files() const;

  private:
    std::filesystem::path dir_;
    bool own_dir_ = false;
};

// The first three lines of every operator file.
std::string file_header(std::int64_t dkhorder, std::string_view code);
// One term line (I7,2X,I3,2X,A90,4X,F17.14); a coefficient that does not fit its field stops the run.
std::string term_line(std::int64_t number, const std::string& str, double coeff);

struct reduction_counts {
    std::int64_t s_used = 0;
    std::int64_t t_used = 0;
    std::int64_t multcount = 0;
};
// Expands and normalises every term of order 2 and up that still holds W, O01 or E01, counts the operators
// in use and the matrix products, and writes dkhops.35.
reduction_counts red_dkhstring(std::int64_t dkhorder, term_list& h, product_tables& t, std::string_view code,
                               const dkh_scratch& files);
// dkhops.36; returns the number of T operators in use.
std::int64_t evaluate_sxxx(std::int64_t dkhorder, const term_list& h, product_tables& t, std::int64_t s_used,
                           std::int64_t& multcount, std::string_view code, const dkh_scratch& files);
void evaluate_txxx(std::int64_t dkhorder, const term_list& h, product_tables& t, std::int64_t t_used,
                   std::int64_t& multcount, std::string_view code, const dkh_scratch& files);
// dkhops.38 and the closing lines with the multiplication count.
void evaluate_uxxx(std::int64_t dkhorder, product_tables& t, std::int64_t& multcount, std::string_view code,
                   const dkh_scratch& files, std::ostream& out);

// The whole symbolic construction: banner and request lines (on out), the four files; returns multcount.
std::int64_t parser1(std::int64_t dkhorder, std::string_view code, double clight, const dkh_scratch& files,
                     std::ostream& out);

} // namespace qx::dkh
