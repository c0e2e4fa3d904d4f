/*
 * Keeps one functional object for the whole run and builds it through a replaceable backend.
 * xcfun_init turns a name into set calls, fixes the evaluation set-up and reads back the output
 * length. Successive calls extend the same object, because its handle and recorded name stay in
 * the static module state until reset_handle clears the handle. The shipped backend stops the run
 * on every call except the availability query, so a set-up completes only with another backend
 * installed.
 */
#include "dftlib/xcfun_binding.hpp"

#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <ostream>

namespace qx::xcfun {

namespace {

// The build carries no XCFun library: the catalogue refuses every functional that needs it before a
// call gets here, so reaching this backend at all is an internal fault.
class refusing_backend final : public backend {
public:
    bool available() const override { return false; }
    std::int64_t new_functional() override { refuse(); }
    void free_functional(std::int64_t) override { refuse(); }
    int set(std::int64_t, std::string_view, double) override { refuse(); }
    int eval_setup(std::int64_t, int, int, std::int64_t) override { refuse(); }
    std::int64_t output_length(std::int64_t) override { refuse(); }
    double version() override { refuse(); }
    std::string splash() override { refuse(); }

private:
    // Being noreturn lets the overrides with a result type end in this call without returning a
    // value.
    [[noreturn]] static void refuse() { quit("the XCFun library is not available in this build"); }
};

refusing_backend shipped;
backend* active = &shipped;

// One row of the name table: the exact text to match, up to two library components that each get
// weight 1, the name to record and the mode to force. An empty second part is skipped.
struct predefined {
    std::string_view name;
    std::string_view parts[2];
    std::string_view recorded;
    std::int64_t mode; // 0: the caller's mode stands
};

// The names the binding sets up itself; every other text is a component "name weight".
constexpr predefined predefined_names[] = {
    {"tpss", {"TPSSX", "TPSSC"}, "tpss", 2},     {"m062x", {"m06-2x", {}}, "m062x", 2},
    {"m06-l", {"m06L", {}}, "m06l", 2},          {"m06", {"m06", {}}, "m06", 2},
    {"pbe", {"pbe", {}}, "pbe", 1},              {"b97d", {"b97d", {}}, "b97-d", 1},
    {"b973c", {"b973c", {}}, "b973c", 1},        {"camb3lyp", {"camb3lyp", {}}, "camb3lyp", 1},
    {"apbe", {"apbe", {}}, "apbe", 0},           {"pbeint", {"pbeint", {}}, "pbeint", 0},
    {"bloc", {"bloc", {}}, "bloc", 0},           {"optx", {"optx", {}}, "optx", 0},
    {"revtpss", {"revtpss", {}}, "revtpss", 0},
};

} // namespace

void backend::eval(std::int64_t, std::int64_t, const double*, double*) {
    quit("the XCFun library is not available in this build");
}

backend& current_backend() { return *active; }
// Stores the pointer without taking ownership, so the installed object must outlive its use.
void set_backend(backend* b) { active = b != nullptr ? b : &shipped; }

module_state& state() {
    static module_state s;
    return s;
}

// Both copies of the handle go back together; the -1 in the module state is what makes xcfun_init
// create a new object.
void reset_handle(dftpar& d) {
    state().xcfunid = -1;
    d.xcfun_handle = -1;
}

void xcfun_init(std::string_view name, std::int64_t& nout, std::int64_t& handle, std::int64_t& mode, dftpar& d,
                std::ostream& out) {
    module_state& s = state();
    backend& b = current_backend();
    std::string_view t = trim_right(name);
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    if (t == "delete") {
        b.free_functional(s.xcfunid);
        return;
    }
    // A text holding "set-" anywhere is left alone: no object is created and no output argument
    // changes.
    if (t.find("set-") != std::string_view::npos) return;
    s.xcorder = 2;
    // Only the first component gets here. Clearing the share and the name keeps those of an
    // earlier functional out of the new one.
    if (s.xcfunid == -1) {
        s.xchfx = 0.0;
        s.xcfunid = b.new_functional();
        std::string banner = b.splash();
        if (banner.size() > 1000) banner.resize(1000);
        out << lstr("XCFun library is being used, version:", b.version()) << fstr("(a)", trim_right(banner));
        s.xcname.clear();
    }
    handle = s.xcfunid;
    d.xcfun_handle = s.xcfunid;

    int result = 0;
    const predefined* p = nullptr;
    for (const auto& q : predefined_names)
        if (q.name == t) p = &q;
    if (p != nullptr) {
        for (std::string_view part : p->parts)
            if (!part.empty()) result += b.set(s.xcfunid, part, 1.0);
        s.xcname = std::string(p->recorded);
        if (p->mode != 0) mode = p->mode;
    } else {
        std::string component;
        double weight = 0.0;
        if (lread(t, component, fref(weight, number_domain::finite(), "weight", "$dft, an XCFun component")) !=
            iostat_ok)
            quit("no XCFun functional name and weight in the functional text: " + std::string(t));
        if (component.size() > 80) component.resize(80);
        const std::string_view c = trim_right(component);
        out << lstr("Now setting/adding functional from XCFun")
            << lstr("  using a non-predfined Quivranex-own definition:") << lstr("  ", c, " with factor ", weight);
        result = b.set(s.xcfunid, c, weight);
        const std::string_view old = trim_right(s.xcname);
        // The joining blank takes one place, hence 79: names of 40 and 39 characters give exactly
        // 80. If the result would be longer, the recorded name stays as it was, although the
        // component is already set.
        if (old.size() + c.size() <= 79) s.xcname = std::string(old) + " " + std::string(c);
    }
    if (result != 0) {
        out << lstr("ERROR: unrecognized functional for XCFun!")
            << lstr("       please check your $dft section ", std::int64_t(result));
        quit("ERROR: unrecognized XCFun functional");
    }
    out << fstr("(/,a,a,/)", "XCFun uses functional: ", trim_right(s.xcname));

    // Starting from 1 sends every mode other than 1 or 2 into the mismatch stop below, for example
    // "apbe" (table mode 0) when the caller passed 0.
    int setup = 1;
    if (mode == 1) setup = b.eval_setup(s.xcfunid, xc_a_b_gaa_gab_gbb, 1, s.xcorder);
    if (mode == 2) setup = b.eval_setup(s.xcfunid, xc_a_b_gaa_gab_gbb_taua_taub, 1, s.xcorder);
    if (setup != 0) {
        out << lstr("ERROR: functional mismatch for XCFun!") << lstr("       please check your $dft section");
        quit("ERROR: XCFun functional mismatch");
    }
    // The length belongs to the configured evaluation, so it is read after eval_setup has
    // succeeded.
    s.xcnout = b.output_length(s.xcfunid);
    nout = s.xcnout;
    d.usexcfun = true;
}

double xcfun_exchange(std::optional<double> value) {
    if (value) state().xchfx = *value;
    return state().xchfx;
}

double xcfun_rangesep(std::optional<double> value) {
    if (value) state().xcmu = *value;
    return state().xcmu;
}

std::string xcfun_getfuncname() { return pad_to(state().xcname, 80); }

} // namespace qx::xcfun
