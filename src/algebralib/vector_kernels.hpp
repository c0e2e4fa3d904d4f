#pragma once
// Vector kernels, packed triangles and column strips shared by all numerical code.
// A packed triangle of order n holds the lower triangle row by row: (i, j), j <= i, at i(i-1)/2 + j
// (counted from 1); read column by column the same positions are the upper triangle.
// A strip is columns is..ie of an n x n matrix as an n x (ie-is+1) column-major array.
#include <cstdint>

namespace qx {

void izero(std::int64_t* ia, std::int32_t n);
void dzero(double* a, std::int64_t n);
void iinit(std::int64_t* ia, std::int32_t n, std::int64_t ival);
void copyiv(const std::int64_t* ia, std::int64_t* ib, std::int64_t n);
void copyvc(const double* a, double* b, std::int64_t n);
void vscal(double* a, double s, std::int64_t n);
void scal(std::int64_t n, double s, double* x, std::int64_t incx);
void vmult1(double* y, double s, const double* x, std::int64_t n);
void addab(double* a, const double* b, std::int64_t n);
void vmult2(double* z, const double* y, double s, const double* x, std::int64_t n);
void subab(const double* a, double* b, double s, std::int64_t n);
void addabc(double* c, const double* a, const double* b, std::int64_t n);
void mulabc(double* c, const double* a, const double* b, std::int64_t n);
void mulab(double* a, const double* b, std::int64_t n);
double scalar(const double* a, const double* b, std::int64_t n);
double vsum(const double* a, std::int64_t n);
double dif(const double* a, const double* b, std::int64_t n);
std::int64_t isum(const std::int64_t* ia, std::int64_t n);
std::int64_t isumup(std::int64_t i0, std::int64_t n, std::int64_t nmax, const std::int64_t* ia);
std::int64_t ivmax(const std::int64_t* ia, std::int64_t n);
std::int64_t nnn(std::int64_t n);
std::int64_t nwtom(std::int64_t n);
void mult3(double* y, const double* r, const double* x, std::int64_t n);
void kreuz(const double* a, const double* b, double* c);
// Exchanges n 8-byte words: mode 0 a1<->b1, mode 1 a2<->b2, otherwise nothing.
void swapit(void* a1, void* b1, void* a2, void* b2, std::int64_t n, std::int64_t mode);

void htosq(std::int64_t n, double* sq, const double* t); // t may be the front of sq
void sqtoh(std::int64_t n, const double* sq, double* t);
void mat_sq_from_t_as(double* sq, std::int64_t n, const double* t);
void tramat(double* a, const double* b, std::int64_t n, std::int64_t mode);
void packa(std::int64_t n, std::int64_t m, const std::int64_t* iflag, double* t);
void getstrp(double* strip, const double* t, std::int64_t is, std::int64_t ie, std::int64_t n);
void putstrp(const double* strip, double* t, std::int64_t is, std::int64_t ie, std::int64_t n);
void putstrs(const double* strip, double* t, std::int64_t is, std::int64_t ie, std::int64_t n);

} // namespace qx
