#pragma once
// Local decoupling (DLU, DLH): the relativistic Hamiltonian of the whole decontracted basis built from the
// decoupled atom blocks, with the blocks between two atoms either taken through the atoms' own large- and
// small-component transformations (DLU) or left nonrelativistic (DLH).
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace qx {

// Positions count from 1. position[k - 1]: block position of basis function k; order[p - 1]: the basis
// function at block position p. Atoms in the order of their first function, functions of one atom in
// basis order.
void relham_atommap(std::int64_t n, const std::int64_t* key, std::int64_t* position, std::int64_t* order,
                    std::int64_t& natoms);
// Size, first and last block position of every atom block.
void relham_atominf(std::int64_t n, std::int64_t natoms, const std::int64_t* key, const std::int64_t* order,
                    std::int64_t* size, std::int64_t* first, std::int64_t* last);
// A(j, i) <- A(map(j), map(i)) for the n x n matrix a.
void relham_reorder(std::int64_t n, double* a, const std::int64_t* map);

// One block (n x n square inputs) decoupled by method (1 X2C, 2 BSS, 3 DKH of order) over the eigenvectors
// of its overlap with eigenvalues above 1e-14; the results over the block's own functions.
void relham_1c_rdep(std::int64_t n, std::int64_t method, std::int64_t order, const double* S, const double* T,
                    const double* V, const double* W, double* h, double* UL, double* US);
// Two-component twin: antisymmetric Kx, Ky, Kz in, 2n x 2n real and imaginary parts out.
void relham_2c_rdep(std::int64_t n, std::int64_t method, std::int64_t order, const double* S, const double* T,
                    const double* V, const double* W, const double* Kx, const double* Ky, const double* Kz,
                    double* hr, double* hi, double* ULr, double* ULi, double* USr, double* USi);

// The local drivers over packed triangles (element (i, j), i <= j, at j(j-1)/2 + i): T comes back as the
// Hamiltonian, and in two components Kx, Ky, Kz as its spin-orbit parts. scheme 0 is DLU, any other DLH.
void relham_local_driver_1c(std::int64_t n, std::int64_t order, const std::vector<double>& S,
                            std::vector<double>& T, const std::vector<double>& V,
                            const std::vector<double>& W, const std::vector<std::int64_t>& key, bool x2c,
                            bool bss, std::int64_t scheme, std::ostream& out);
void relham_local_driver_2c(std::int64_t n, std::int64_t order, const std::vector<double>& S,
                            std::vector<double>& T, const std::vector<double>& V,
                            const std::vector<double>& W, double* Kx, double* Ky, double* Kz,
                            const std::vector<std::int64_t>& key, bool x2c, bool bss, std::int64_t scheme,
                            std::ostream& out);

namespace relham_detail {
// The eigenvectors U (n x k) of a block's overlap with eigenvalues w above 1e-14 (stops, naming routine,
// when the diagonalisation fails or no eigenvalue is left).
struct null_space_basis {
    std::int64_t n = 0, k = 0;
    std::vector<double> U, w;
};
null_space_basis non_null_space(std::int64_t n, const double* S, std::string_view routine);
// U^T M U (k x k) of an n x n matrix M.
std::vector<double> project_in(const null_space_basis& b, const double* M);
// out = Q R Q^T (nq x nq) of the kq x kq matrix R, Q nq x kq.
void project_out(std::int64_t nq, std::int64_t kq, const double* Q, const double* R, double* out);

struct local_method {
    std::int64_t code; // 1 X2C, 2 BSS, 3 DKH
};
// The method of a run, announced after an empty line as lead + "X2C transformation" (or BSS, or DKH with
// its order); X2C wins over BSS, DKH when neither is set.
local_method announce_method(std::int64_t order, bool x2c, bool bss, std::string_view lead,
                             std::ostream& out);

// The atom blocks of a key: permutations and per block size, first and last position (from 1).
struct local_blocks {
    std::int64_t natoms = 0;
    std::vector<std::int64_t> position, order, size, first, last;
};
local_blocks make_local_blocks(std::int64_t n, const std::vector<std::int64_t>& key);
} // namespace relham_detail

} // namespace qx
