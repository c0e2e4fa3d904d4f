/*
 * Sorts arrays, builds sorted index lists and permutes matrix columns, with indices counted from
 * 1. The heap routines share sift, which reaches keys and moves elements through callbacks, so one
 * loop serves values, values with an index and index-only sorting. The public functions mostly
 * forward to the templates for double and integer data. sorti is a separate exchange sort in
 * descending order.
 */
#include "algebralib/sorting.hpp"

#include <utility>

#include "utilib/quit.hpp"

namespace qx {

namespace {
// Sift-down on keys reached through key(i) (1-based) with the element moves done by move(to, from)
// and place(k) for the held value; "larger" is the sort order's larger.
template <class Larger, class Key, class Hold, class Move, class Place>
void sift(std::int64_t k, std::int64_t h, Larger larger, Key key, Hold held, Move move, Place place) {
    // The held element stays out of the array while larger children move up into the gap, and is
    // written once at the end. j < h guards the last parent, which may have a single child.
    while (k <= h / 2) {
        std::int64_t j = 2 * k;
        if (j < h && larger(key(j + 1), key(j))) ++j;
        if (!larger(key(j), held)) break; // held is larger than or equal to key(j)
        move(k, j);
        k = j;
    }
    place(k);
}

template <class T>
void heap_sort(T* a, std::int64_t n, bool desc, bool withidx, std::int64_t* idx) {
    if (n < 2) return;
    // The heap keeps the order's larger element at the root and each extraction moves it to the
    // end, so reversing the comparison gives a descending result.
    auto larger = [desc](T x, T y) { return desc ? x < y : x > y; };
    auto down = [&](std::int64_t k, std::int64_t h) {
        const T x = a[k - 1];
        // idx is touched only when withidx is set. It is carried along as given, not initialised,
        // so the caller must fill it first.
        const std::int64_t xi = withidx ? idx[k - 1] : 0;
        sift(
            k, h, larger, [&](std::int64_t i) { return a[i - 1]; }, x,
            [&](std::int64_t to, std::int64_t from) {
                a[to - 1] = a[from - 1];
                if (withidx) idx[to - 1] = idx[from - 1];
            },
            [&](std::int64_t at) {
                a[at - 1] = x;
                if (withidx) idx[at - 1] = xi;
            });
    };
    for (std::int64_t k = n / 2; k >= 1; --k) down(k, n);
    for (std::int64_t i = n; i >= 2; --i) {
        std::swap(a[0], a[i - 1]);
        if (withidx) std::swap(idx[0], idx[i - 1]);
        down(1, i - 1);
    }
}

template <class T>
void down_heap(T* a, std::int64_t* idx, std::int64_t n, std::int64_t k, bool desc, bool withidx) {
    // A position outside 1 to n is ignored. Otherwise the element only moves down, so both
    // subtrees below k must already be heaps under the same desc.
    if (k < 1 || k > n) return;
    auto larger = [desc](T x, T y) { return desc ? x < y : x > y; };
    const T x = a[k - 1];
    const std::int64_t xi = withidx ? idx[k - 1] : 0;
    sift(
        k, n, larger, [&](std::int64_t i) { return a[i - 1]; }, x,
        [&](std::int64_t to, std::int64_t from) {
            a[to - 1] = a[from - 1];
            if (withidx) idx[to - 1] = idx[from - 1];
        },
        [&](std::int64_t at) {
            a[at - 1] = x;
            if (withidx) idx[at - 1] = xi;
        });
}

// Moves old column i to position ip(i), following each cycle with column i as the buffer. For ip =
// (2, 3, 1), columns a, b, c become c, a, b. Note that dindex lists sources, not destinations.
template <class T> void permute_columns(std::int64_t m, std::int64_t n, T* a, std::int64_t* ip) {
    for (std::int64_t i = 0; i < n; ++i)
        if (ip[i] == 0 || ip[i] > n || ip[i] < -n) quit("error mkperm");
    for (std::int64_t i = 1; i <= n; ++i) {
        if (ip[i - 1] < 0) continue;
        std::int64_t k = ip[i - 1];
        // A repeated entry (not a permutation) meets a visited member and ends the walk.
        while (k != i && ip[k - 1] > 0) {
            for (std::int64_t r = 0; r < m; ++r) std::swap(a[(i - 1) * m + r], a[(k - 1) * m + r]);
            const std::int64_t next = ip[k - 1];
            // The minus sign marks a column as placed, so the outer loop skips it; the last loop
            // makes the entries positive again.
            ip[k - 1] = -next;
            k = next;
        }
        ip[i - 1] = -ip[i - 1];
    }
    for (std::int64_t i = 0; i < n; ++i) ip[i] = ip[i] < 0 ? -ip[i] : ip[i];
}
} // namespace

// Gives the ascending order of a without moving its values: a = (3, 1, 2) yields idx = (2, 3, 1).
void dindex(std::int64_t n, const double* a, std::int64_t* idx) {
    if (n <= 0) return;
    for (std::int64_t i = 0; i < n; ++i) idx[i] = i + 1;
    if (n < 2) return;
    auto down = [&](std::int64_t k, std::int64_t h) {
        const std::int64_t x = idx[k - 1];
        sift(
            k, h, [](double p, double q) { return p > q; }, [&](std::int64_t i) { return a[idx[i - 1] - 1]; },
            a[x - 1], [&](std::int64_t to, std::int64_t from) { idx[to - 1] = idx[from - 1]; },
            [&](std::int64_t at) { idx[at - 1] = x; });
    };
    for (std::int64_t k = n / 2; k >= 1; --k) down(k, n);
    for (std::int64_t i = n; i >= 2; --i) {
        std::swap(idx[0], idx[i - 1]);
        down(1, i - 1);
    }
}

void heapsort(double* a, std::int64_t n, bool desc, bool withidx, std::int64_t* idx) {
    heap_sort(a, n, desc, withidx, idx);
}
void heapsorti(std::int64_t* ia, std::int64_t n, bool desc, bool withidx, std::int64_t* idx) {
    heap_sort(ia, n, desc, withidx, idx);
}
void downheap(double* a, std::int64_t* idx, std::int64_t n, std::int64_t k, bool desc, bool withidx) {
    down_heap(a, idx, n, k, desc, withidx);
}
void downheapi(std::int64_t* ia, std::int64_t* idx, std::int64_t n, std::int64_t k, bool desc, bool withidx) {
    down_heap(ia, idx, n, k, desc, withidx);
}

void mkperm(std::int64_t m, std::int64_t n, double* a, std::int64_t* ip) { permute_columns(m, n, a, ip); }
void mkintperm(std::int64_t m, std::int64_t n, std::int64_t* ia, std::int64_t* ip) { permute_columns(m, n, ia, ip); }

void sorti(std::int64_t n, std::span<const double> values, std::span<std::int64_t> index) {
    if (n < 1) return;
    for (std::int64_t k = 0; k < n; ++k)
        index[std::size_t(k)] = k + 1;
    // Each pass carries the index of the smallest remaining value to position m.
    for (std::int64_t m = n - 1; m >= 1; --m)
        for (std::int64_t j = 0; j < m; ++j) {
            std::int64_t& a = index[std::size_t(j)];
            std::int64_t& b = index[std::size_t(j + 1)];
            // Equal values are exchanged too, so ties do not keep their input order: values (5, 7,
            // 7) give the index 3, 2, 1.
            if (!(values[std::size_t(a - 1)] > values[std::size_t(b - 1)])) std::swap(a, b);
        }
}

} // namespace qx
