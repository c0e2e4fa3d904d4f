#pragma once
// The derivative vectors of the torsion and out-of-plane angles, written once for any scalar type: with
// double they give the gradients of the terms, with a forward-mode dual number over the twelve
// coordinates of the four atoms they give, exactly, the second derivatives of the angles for the
// Hessian blocks (no finite differences, no division by sin phi).
#include <algorithm>
#include <cmath>

namespace qx::uff::angles {

// A value with its derivatives along the twelve coordinates of a four-atom term.
struct dual {
    double v = 0.0;
    double d[12] = {};
};

inline double value(double x) {
    return x;
}
inline double value(const dual& x) {
    return x.v;
}

inline dual operator+(const dual& a, const dual& b) {
    dual r;
    r.v = a.v + b.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = a.d[k] + b.d[k];
    return r;
}
inline dual operator-(const dual& a, const dual& b) {
    dual r;
    r.v = a.v - b.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = a.d[k] - b.d[k];
    return r;
}
inline dual operator-(const dual& a) {
    dual r;
    r.v = -a.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = -a.d[k];
    return r;
}
inline dual operator*(const dual& a, const dual& b) {
    dual r;
    r.v = a.v * b.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = a.d[k] * b.v + a.v * b.d[k];
    return r;
}
inline dual operator*(double a, const dual& b) {
    dual r;
    r.v = a * b.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = a * b.d[k];
    return r;
}
inline dual operator+(double a, const dual& b) {
    dual r = b;
    r.v += a;
    return r;
}
inline dual operator-(double a, const dual& b) {
    dual r = -b;
    r.v += a;
    return r;
}
inline dual operator/(const dual& a, const dual& b) {
    dual r;
    r.v = a.v / b.v;
    const double ib = 1.0 / b.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = (a.d[k] - r.v * b.d[k]) * ib;
    return r;
}
inline dual operator/(double a, const dual& b) {
    dual n;
    n.v = a;
    return n / b;
}
inline dual sqrt(const dual& a) {
    dual r;
    r.v = std::sqrt(a.v);
    const double f = 0.5 / r.v;
    for (int k = 0; k < 12; ++k)
        r.d[k] = f * a.d[k];
    return r;
}
using std::sqrt;

template <class T> T dot3(const T* a, const T* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <class T> void sub3(const T* a, const T* b, T* d) {
    for (int k = 0; k < 3; ++k)
        d[k] = a[k] - b[k];
}
template <class T> void cross3(const T* a, const T* b, T* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// d phi / d r for the torsion of the four positions ra, ri, rt, rc (phi in [0, 2 pi), the sign of sin phi
// carrying the orientation). False, with the vectors left alone, where a plane normal vanishes (a straight
// arm): the angle has no direction there.
template <class T>
bool torsion_derivatives(const T* ra, const T* ri, const T* rt, const T* rc, T* da, T* di, T* dt, T* dc) {
    T b1[3], b2[3], b3[3], m[3], n[3];
    sub3(ri, ra, b1);
    sub3(rt, ri, b2);
    sub3(rc, rt, b3);
    cross3(b1, b2, m);
    cross3(b2, b3, n);
    const T mm = dot3(m, m), nn = dot3(n, n), bb = dot3(b2, b2);
    if (!(value(mm) > 1e-28 * value(bb) * value(dot3(b1, b1))) ||
        !(value(nn) > 1e-28 * value(bb) * value(dot3(b3, b3))) || !(value(bb) > 0.0))
        return false;
    const T lb = sqrt(bb);
    const T p = dot3(b1, b2) / bb, q = dot3(b3, b2) / bb;
    const T fa = -(lb / mm), fc = lb / nn;
    for (int k = 0; k < 3; ++k) {
        da[k] = fa * m[k];
        dc[k] = fc * n[k];
    }
    for (int k = 0; k < 3; ++k) {
        di[k] = q * dc[k] - (1.0 + p) * da[k];
        dt[k] = p * da[k] - (1.0 + q) * dc[k];
    }
    return true;
}

// d omega / d r for the angle of the bond i->l against the plane through i, j, k. False, with the
// vectors left alone, where the normal or the bond vanishes or the bond stands perpendicular to the plane.
template <class T>
bool inversion_derivatives(const T* ri, const T* rj, const T* rk, const T* rl, T* di, T* dj, T* dk, T* dl) {
    T u[3], w[3], mv[3], e[3];
    sub3(ri, rj, u);
    sub3(rk, rj, w);
    cross3(u, w, mv);
    sub3(rl, ri, e);
    const T mm = dot3(mv, mv), ee = dot3(e, e);
    if (!(value(mm) > 0.0) || !(value(ee) > 0.0)) return false;
    const T lm = sqrt(mm), le = sqrt(ee);
    T mh[3], eh[3];
    for (int x = 0; x < 3; ++x) {
        mh[x] = mv[x] / lm;
        eh[x] = e[x] / le;
    }
    const T s = dot3(mh, eh);
    const T c2 = 1.0 - s * s;
    if (!(value(c2) > 1e-28)) return false;
    const T co = sqrt(c2);
    // d(sin omega) through the unit bond vector and through the plane normal
    T pe[3], pm[3], wp[3], pu[3];
    for (int x = 0; x < 3; ++x) {
        pe[x] = (mh[x] - s * eh[x]) / le;
        pm[x] = (eh[x] - s * mh[x]) / lm;
    }
    cross3(w, pm, wp);
    cross3(pm, u, pu);
    for (int x = 0; x < 3; ++x) {
        dl[x] = pe[x] / co;
        di[x] = (wp[x] - pe[x]) / co;
        dk[x] = pu[x] / co;
        dj[x] = -(wp[x] + pu[x]) / co;
    }
    return true;
}

} // namespace qx::uff::angles
