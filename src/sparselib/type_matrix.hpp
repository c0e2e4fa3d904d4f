#pragma once
// The matrix object: a real matrix held dense ("dns", column-major) or in compressed sparse rows
// ("csr", indices from 1, columns strictly ascending within a row), with its operations.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::type_matrix {

struct xmatrix {
    std::int64_t lead = 0;          // carried by copy_matrix, read by nothing
    std::string format = "unknown"; // blank-padded to 8 once created
    std::int64_t nrow = 0, ncol = 0, nnz = 0;
    double density = 0.0;
    std::vector<std::int64_t> ia, ja;
    std::vector<double> val;
    // A "dns" view uses a caller's array for its values and owns nothing.
    double* view = nullptr;

    double* values() { return view ? view : val.data(); }
    const double* values() const { return view ? view : val.data(); }
    std::string_view fmt() const; // format without trailing blanks
    bool is_dns() const { return fmt() == "dns"; }
    bool is_csr() const { return fmt() == "csr"; }
};

// nnz/(nrow*ncol) as a single-precision quotient widened to double; 0 for an empty shape.
double density_of(std::int64_t nnz, std::int64_t nrow, std::int64_t ncol);

void allocate_matrix(xmatrix& a, std::string_view format, std::int64_t nrow, std::int64_t ncol, std::int64_t nnz);
void deallocate_matrix(xmatrix& a);
// A dense nrow x ncol object over the caller's array (no ownership).
void make_view(xmatrix& a, double* values, std::int64_t nrow, std::int64_t ncol);
void copy_matrix(const xmatrix& src, xmatrix& dst);
void print_matrix(std::ostream& out, const xmatrix& a, std::optional<std::string_view> prtfmt = std::nullopt,
                  std::optional<std::int64_t> width = std::nullopt);
void set_unit_matrix(xmatrix& a);
void set_zero_matrix(xmatrix& a);
void shiftdia_matrix(double shift, xmatrix& a);
void set_elem_matrix(xmatrix& a, double value, std::int64_t i, std::int64_t j);
void getpos_matrix(std::int64_t& pos, bool& found, const xmatrix& a, std::int64_t i, std::int64_t j);
void idmin_matrix(const xmatrix& a, std::int64_t* irow, std::int64_t* icol, std::int64_t& count, std::int64_t maxcount,
                  std::optional<double> tol = std::nullopt);
double fnorm_matrix(const xmatrix& a);
double fdot_matrix(const xmatrix& a, const xmatrix& b);
void scale_matrix(double factor, xmatrix& a);
void get_diag_matrix(const xmatrix& a, double* diag, std::optional<std::int64_t> first = std::nullopt,
                     std::optional<std::int64_t> last = std::nullopt);
double get_elem_matrix(const xmatrix& a, std::int64_t i, std::int64_t j);

} // namespace qx::type_matrix

namespace qx::sparse_settings {
// Our compressed-sparse-row kernels may be used for csr operands.
inline bool use_mkl_spblas = true;
// The inspector-executor interface is requested: no routine offers it, and the sparse routines stop.
inline bool use_mkl_ie_spblas = false;
void sparse_info(std::ostream& out);
} // namespace qx::sparse_settings
