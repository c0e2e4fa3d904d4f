/*
 * Lets a test drive code that uses XCFun without the library and read back what was asked of it.
 * Construction makes the object the global backend and resets the module state, so nothing carries
 * over from an earlier test; the calls then fill public vectors and counters. Destruction installs
 * null and not the previous backend, so lifetimes must not overlap.
 */
#pragma once
// A test-only XCFun backend: accepts every name, records the calls, and installs itself for the
// lifetime of the object (the shipped backend refuses everything).
#include "dftlib/xcfun_binding.hpp"

#include <string>
#include <utility>
#include <vector>

namespace qxtest {

class recording_xcfun final : public qx::xcfun::backend {
public:
    struct setup {
        std::int64_t id;
        int vars, mode;
        std::int64_t order;
    };
    std::vector<std::pair<std::string, double>> sets;
    std::vector<setup> setups;
    std::int64_t created = 0, freed = 0;
    // Handed back by set after the call is recorded, so the call is listed whatever result a test
    // chooses.
    int set_result = 0;

    recording_xcfun() {
        qx::xcfun::set_backend(this);
        qx::xcfun::state() = qx::xcfun::module_state{};
    }
    ~recording_xcfun() override { qx::xcfun::set_backend(nullptr); }
    recording_xcfun(const recording_xcfun&) = delete;
    recording_xcfun& operator=(const recording_xcfun&) = delete;

    bool available() const override { return true; }
    // Handles run 100, 101, 102 and are not reused after a free.
    std::int64_t new_functional() override { return 100 + created++; }
    void free_functional(std::int64_t) override { ++freed; }
    int set(std::int64_t, std::string_view name, double weight) override {
        sets.emplace_back(std::string(name), weight);
        return set_result;
    }
    int eval_setup(std::int64_t id, int vars, int mode, std::int64_t order) override {
        setups.push_back({id, vars, mode, order});
        return 0;
    }
    std::int64_t output_length(std::int64_t) override { return 21; }
    double version() override { return 2.0; }
    std::string splash() override { return "recording backend"; }
};

} // namespace qxtest
