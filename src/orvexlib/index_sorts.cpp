/*
 * Sorts a list of reals in place, in either direction, while a companion list of integers follows
 * every move. idxsortx picks direction and method; the named entry points wrap the spans in
 * 1-based views and call one of two templates, whose Order type alone decides the direction. The
 * quicksort only partitions and leaves the final ordering to the insertion sort.
 */
#include "orvexlib/index_sorts.hpp"

#include "utilib/fmat.hpp"
#include "utilib/quit.hpp"

#include <utility>
#include <vector>

namespace qx {

namespace {

// Comparison of two values in the sort direction: "before(a, b)" is a > b for the ascending sorts, which
// move a value up while it is greater than the one being placed.
struct ascending {
    static bool greater(double a, double b) { return a > b; }
};
struct descending {
    // Turning the comparison round reverses the whole sort; it stays strict, so equal values never
    // count as out of order.
    static bool greater(double a, double b) { return a < b; }
};

template <class Order> void insertion(fvec v, ifvec c, std::int64_t n) {
    for (std::int64_t j = 2; j <= n; ++j) {
        const double x = v(j);
        const std::int64_t ix = c(j);
        std::int64_t i = j - 1;
        // The bound is tested first, so v(0) is never read. Placing 2 into 1, 3 moves the 3 up and
        // stops at the 1.
        while (i >= 1 && Order::greater(v(i), x)) {
            v(i + 1) = v(i);
            c(i + 1) = c(i);
            --i;
        }
        v(i + 1) = x;
        c(i + 1) = ix;
    }
}

template <class Order> void quicksort(fvec v, ifvec c, std::int64_t n) {
    constexpr std::int64_t stack_size = 50;
    std::vector<std::int64_t> stack_store(stack_size, 0);
    ifvec stack(stack_store.data(), stack_size);
    auto exchange = [&](std::int64_t a, std::int64_t b) {
        std::swap(v(a), v(b));
        std::swap(c(a), c(b));
    };
    std::int64_t l = 1, r = n, top = 1;
    for (;;) {
        // Partitioning has already separated the ranges by value, so for ordered values a pass
        // over the whole list keeps each waiting range's values within its bounds.
        if (r - l <= 10) {
            insertion<Order>(v, c, n);
            // Ranges are stored as pairs in slots top - 1 and top, the first in slots 2 and 3, so
            // top = 1 means none is waiting.
            if (top == 1) return;
            r = stack(top);
            l = stack(top - 1);
            top -= 2;
            continue;
        }
        const std::int64_t k = (l + r) / 2;
        // These exchanges leave v(l+1), v(l), v(r) in sort order with the median at l: ascending,
        // 9 at l, 4 in the middle and 6 at r give pivot 6.
        exchange(k, l + 1);
        if (Order::greater(v(l + 1), v(r))) exchange(l + 1, r);
        if (Order::greater(v(l), v(r))) exchange(l, r);
        if (Order::greater(v(l + 1), v(l))) exchange(l + 1, l);
        const double pivot = v(l);
        const std::int64_t pivot_c = c(l);
        std::int64_t i = l + 1, j = r;
        // value(l+1) and value(r) stop the scans for ordered values; the bounds keep a NaN pivot, which
        // compares false with everything, inside the range.
        for (;;) {
            do
                ++i;
            while (i < r && Order::greater(pivot, v(i)));
            do
                --j;
            while (j > l && Order::greater(v(j), pivot));
            if (j < i) break;
            exchange(i, j);
        }
        // The scans have crossed, so position j is the pivot's final place.
        v(l) = v(j);
        c(l) = c(j);
        v(j) = pivot;
        c(j) = pivot_c;
        top += 2;
        if (top > stack_size) quit("too small stack size in isort_qs");
        // The larger part waits and the smaller is split next, which keeps the stack shallow. With
        // l = 1, j = 30, i = 31 and r = 100, the range 31 to 100 waits and 1 to 29 goes on.
        if (r - i + 1 >= j - l) {
            stack(top - 1) = i;
            stack(top) = r;
            r = j - 1;
        } else {
            stack(top - 1) = l;
            stack(top) = j - 1;
            l = i;
        }
    }
}

// The view takes its size from the span, while n comes separately and must not exceed either list.
fvec view(std::span<double> v) {
    return fvec(v.data(), std::int64_t(v.size()));
}
ifvec view(std::span<std::int64_t> v) {
    return ifvec(v.data(), std::int64_t(v.size()));
}

} // namespace

void idxsortx_is_asc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n) {
    insertion<ascending>(view(values), view(companion), n);
}
void idxsortx_is_dsc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n) {
    insertion<descending>(view(values), view(companion), n);
}
void idxsortx_qs_asc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n) {
    if (n < 2) return;
    quicksort<ascending>(view(values), view(companion), n);
}
void idxsortx_qs_dsc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n) {
    if (n < 2) return;
    quicksort<descending>(view(values), view(companion), n);
}

void idxsortx(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n,
              std::int64_t mode) {
    if (mode == 0) quit("isort: sort direction mode == 0 is not allowed");
    if (mode > 0) {
        // Lists of 10 or 11 values still end in the insertion pass without partitioning; from 12
        // on, equal values may change their order.
        if (n >= 10)
            idxsortx_qs_asc(values, companion, n);
        else
            idxsortx_is_asc(values, companion, n);
    } else {
        if (n >= 10)
            idxsortx_qs_dsc(values, companion, n);
        else
            idxsortx_is_dsc(values, companion, n);
    }
}

} // namespace qx
