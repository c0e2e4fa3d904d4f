#include "pdummylib/thread_team.hpp"

#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <omp.h>
#include <vector>

namespace qx {

namespace {
std::atomic<std::int64_t> threads_of_run{1};
}

std::int64_t run_threads() {
    return threads_of_run.load();
}

void set_run_threads(std::int64_t n) {
    threads_of_run.store(std::max<std::int64_t>(n, 1));
}

void run_shares(std::int64_t nshares, const std::function<void(std::int64_t)>& body) {
    if (nshares <= 0) return;
    if (nshares == 1 || in_parallel()) {
        for (std::int64_t s = 0; s < nshares; ++s)
            body(s);
        return;
    }
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(nshares));
    const int team = static_cast<int>(std::min<std::int64_t>(nshares, 1 << 20));
#pragma omp parallel num_threads(team)
    {
        // a stop on a member is printed once, here on the calling thread, when the team is done
        const team_member_scope member;
        // the run time may give fewer threads than asked: every thread then takes several shares
        const std::int64_t me = omp_get_thread_num(), size = omp_get_num_threads();
        for (std::int64_t s = me; s < nshares; s += size) {
            try {
                body(s);
            } catch (...) {
                failed[static_cast<std::size_t>(s)] = std::current_exception();
            }
        }
    }
    for (const auto& e : failed)
        if (e) rethrow_team_stop(e);
}

void run_ranges(std::int64_t n, std::int64_t block, std::int64_t threads,
                const std::function<void(std::int64_t, std::int64_t)>& body) {
    if (n <= 0) return;
    block = std::max<std::int64_t>(block, 1);
    const std::int64_t nranges = (n - 1) / block + 1;
    if (threads <= 0) threads = run_threads();
    threads = std::min(threads, nranges);
    if (threads <= 1 || in_parallel()) {
        for (std::int64_t r = 0; r < nranges; ++r)
            body(r * block, std::min(n, (r + 1) * block));
        return;
    }
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(nranges));
    std::atomic<std::int64_t> next{0};
    run_shares(threads, [&](std::int64_t) {
        for (std::int64_t r = next.fetch_add(1); r < nranges; r = next.fetch_add(1)) {
            try {
                body(r * block, std::min(n, (r + 1) * block));
            } catch (...) {
                failed[static_cast<std::size_t>(r)] = std::current_exception();
            }
        }
    });
    for (const auto& e : failed)
        if (e) rethrow_team_stop(e);
}

void run_shares_in_order(std::int64_t nshares, std::int64_t threads,
                         const std::function<void(std::int64_t, std::int64_t)>& body,
                         const std::function<void(std::int64_t, std::int64_t)>& merge) {
    if (nshares <= 0) return;
    if (threads <= 0) threads = run_threads();
    threads = std::clamp<std::int64_t>(threads, 1, nshares);
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(nshares));
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex turn_lock;
    std::condition_variable turn_moved;
    std::int64_t turn = 0; // the share whose merge comes next
    // a member takes shares until none is left; on one thread (or inside a team) run_shares calls the
    // first slot's body with every share and the others find none
    run_shares(threads, [&](std::int64_t slot) {
        for (std::int64_t s = next.fetch_add(1); s < nshares && !stopped.load(); s = next.fetch_add(1)) {
            bool ok = true;
            try {
                body(s, slot);
            } catch (...) {
                failed[static_cast<std::size_t>(s)] = std::current_exception();
                ok = false;
            }
            std::unique_lock<std::mutex> hold(turn_lock);
            if (!ok) {
                stopped.store(true);
                turn_moved.notify_all();
                return;
            }
            // the shares below s are all taken, so each of them is merged or the pass stops
            turn_moved.wait(hold, [&] { return turn == s || stopped.load(); });
            if (stopped.load()) return;
            try {
                merge(s, slot);
            } catch (...) {
                failed[static_cast<std::size_t>(s)] = std::current_exception();
                stopped.store(true);
            }
            ++turn;
            turn_moved.notify_all();
        }
    });
    for (const auto& e : failed)
        if (e) rethrow_team_stop(e);
}

} // namespace qx
