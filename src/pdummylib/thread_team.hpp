#pragma once
// The threads of a run for the suite's own parallel loops. The count is the one the run was given at its
// start (ompinp); before that, and in a program that never asks, it is 1. A loop hands out its work by
// share number so that each share can keep its own accumulators and the caller can sum them in share
// order: the result then does not hang on which thread ran which share.
#include <cstdint>
#include <functional>

namespace qx {

// The thread count of the run (at least 1).
std::int64_t run_threads();
// Sets it (ompinp does, after it has set the OpenMP run time; tests and benchmarks do to try a count).
void set_run_threads(std::int64_t n);

// Calls body(share) for share = 0 ... nshares - 1, on a team of up to nshares threads (on the calling
// thread alone when nshares is 1 or the caller already runs in a team). Returns when all are done; an
// exception of a share (a fatal stop) is thrown again on the calling thread, the one of the lowest share
// when several threw.
void run_shares(std::int64_t nshares, const std::function<void(std::int64_t)>& body);

// Calls body(first, last) for the ranges [first, last) of `block` items each (the last one shorter) that
// cover 0 ... n - 1, on a team of up to `threads` threads (the run's count when 0 or less) that take the
// next range as they come free: on a shared machine a thread that loses its core holds up one range, not a
// fixed part of the loop. Each item belongs to exactly one range, so a loop that keeps its results per item
// (or per range) gives the same bits on any team. A stop is thrown again on the calling thread, the one of
// the lowest range when several threw.
void run_ranges(std::int64_t n, std::int64_t block, std::int64_t threads,
                const std::function<void(std::int64_t, std::int64_t)>& body);

// Calls body(share, slot) for share = 0 ... nshares - 1 on a team of up to `threads` threads (the run's
// count when 0 or less); slot (0 ... threads - 1) names the team member that runs the share, so a share can
// work in that member's own arrays. The shares are taken in increasing order as members come free, and
// after its share a member calls merge(share, slot) in share order, one merge at a time: a member's
// accumulators are then free for its next share, and the merged result hangs on the shares only, not on
// the team. After a stop in a share no further share is started or merged; the stop of the lowest share
// that threw is thrown again on the calling thread.
void run_shares_in_order(std::int64_t nshares, std::int64_t threads,
                         const std::function<void(std::int64_t, std::int64_t)>& body,
                         const std::function<void(std::int64_t, std::int64_t)>& merge);

} // namespace qx
