#pragma once
// 1-based views of column-major buffers, so that formulas that count from 1 read as written.
#include <cstddef>
#include <cstdint>

namespace qx {

template <class T> class basic_fvec {
public:
    basic_fvec() = default;
    basic_fvec(T* data, std::int64_t n) : p_(data), n_(n) {}
    T& operator()(std::int64_t i) const { return p_[i - 1]; }
    T* data() const { return p_; }
    std::int64_t size() const { return n_; }

private:
    T* p_ = nullptr;
    std::int64_t n_ = 0;
};

template <class T> class basic_fmat {
public:
    basic_fmat() = default;
    // ld is the leading dimension (rows of the storage), at least nrow.
    basic_fmat(T* data, std::int64_t nrow, std::int64_t ncol, std::int64_t ld = 0)
        : p_(data), nrow_(nrow), ncol_(ncol), ld_(ld > 0 ? ld : nrow) {}
    T& operator()(std::int64_t i, std::int64_t j) const { return p_[(j - 1) * ld_ + (i - 1)]; }
    T* data() const { return p_; }
    T* col(std::int64_t j) const { return p_ + (j - 1) * ld_; }
    std::int64_t rows() const { return nrow_; }
    std::int64_t cols() const { return ncol_; }
    std::int64_t ld() const { return ld_; }

private:
    T* p_ = nullptr;
    std::int64_t nrow_ = 0, ncol_ = 0, ld_ = 0;
};

using fvec = basic_fvec<double>;
using fmat = basic_fmat<double>;
using cfvec = basic_fvec<const double>;
using cfmat = basic_fmat<const double>;
using ifvec = basic_fvec<std::int64_t>;
using ifmat = basic_fmat<std::int64_t>;

// Packed lower triangle, element (i, j) counted from 1: i(i-1)/2 + j for j <= i.
constexpr std::int64_t packed_index(std::int64_t i, std::int64_t j) {
    return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

} // namespace qx
