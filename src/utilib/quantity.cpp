#include "utilib/quantity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

[[noreturn]] void declaration_fault(const quantity& q, std::string_view what) {
    quit("the declaration of " + std::string(q.name) + ": " + std::string(what));
}

// v as the form f writes it and its reader takes it back; false for a field of asterisks.
bool read_back(const fortran_format& f, double v, double& back) {
    thread_local std::string text;
    text.clear();
    const fitem item[] = {fitem(v)};
    f.write(text, item);
    text.pop_back(); // the record's line end
    if (text.find('*') != std::string::npos) return false;
    const std::string_view rec[] = {text};
    const fref target[] = {fref(fref::unchecked_tag{}, back)};
    return f.read(rec, target) == iostat_ok;
}

// The neighbouring doubles in the order of the numbers.
double step_up(double v) {
    return std::nextafter(v, std::numeric_limits<double>::infinity());
}
double step_down(double v) {
    return std::nextafter(v, -std::numeric_limits<double>::infinity());
}

// The doubles in the order of the numbers as unsigned keys, and back.
std::uint64_t key_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b >> 63) != 0 ? ~b : b | (std::uint64_t(1) << 63);
}
double of_key(std::uint64_t k) {
    const std::uint64_t b = (k >> 63) != 0 ? k & ~(std::uint64_t(1) << 63) : ~k;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The last double from from towards to at which ok holds, ok(from) holding and ok turning false once on
// the way: bisection over the doubles in their order, about 64 steps whatever the decades between.
template <class P> double last_ok(double from, double to, const P& ok) {
    std::uint64_t good = key_of(from), bad = key_of(to);
    if (ok(to)) return to;
    while (good + 1 != bad && bad + 1 != good) {
        const std::uint64_t mid = good < bad ? good + (bad - good) / 2 : bad + (good - bad) / 2;
        (ok(of_key(mid)) ? good : bad) = mid;
    }
    return of_key(good);
}

// The domain d (the declared domain narrowed to a field's range) narrowed further where the value at its
// edge, written and read back, falls outside the declared domain: an edge of 180 exclusive in "f9.3" is
// reached by 179.9996, which is written 180.000. The new edge is the last value that reads back inside,
// given as the shorter of its closed and open texts. Whole numbers are written as they are.
void narrow_to_read_back(number_domain& d, const quantity& q, const fortran_format& f) {
    if (d.whole) return;
    const auto ok = [&](double v) {
        double back = 0.0;
        return d.holds(v) && read_back(f, v, back) && q.domain.holds(back);
    };
    // Without a bound the edge is the largest double, which a form with few digits rounds up beyond
    // what any reader takes back (1.7976931349E+308 in es18.10e3: row es18.10e3 of
    // TheAcceptedDomainIsWhatTheFieldWritesAndReadsBack).
    const double most = std::numeric_limits<double>::max();
    const double hi_edge = !std::isfinite(d.hi) ? most : d.hi_open ? step_down(d.hi) : d.hi;
    const double lo_edge = !std::isfinite(d.lo) ? -most : d.lo_open ? step_up(d.lo) : d.lo;
    if (ok(hi_edge) && ok(lo_edge)) return;
    // A value inside from which an edge is sought: the nearest to it of a few steps inwards, growing
    // from a few units of the last digit a double holds, so that no other value the field cannot write
    // (a magnitude its exponent cannot reach) lies between the two.
    const auto inside_of = [&](double edge, double inwards) {
        for (int j = 50; j >= 1; --j) {
            const double v = edge + inwards * std::ldexp(std::fmax(std::fabs(edge), 1.0), -j);
            if (ok(v)) return v;
        }
        for (double c : {q.fallback.value_or(1.0), 1.0, 0.0, -1.0})
            if (ok(c)) return c;
        declaration_fault(q, "no value of it reads back from its field " + std::string(q.descriptor));
    };
    const auto shorter = [](const number_domain& a, const number_domain& b) {
        return a.text("v").size() <= b.text("v").size() ? a : b;
    };
    if (!ok(hi_edge)) {
        const double last = last_ok(inside_of(hi_edge, -1.0), hi_edge, ok);
        number_domain closed = d, open = d;
        closed.hi = last, closed.hi_open = false;
        open.hi = step_up(last), open.hi_open = true;
        const number_domain& s = shorter(closed, open);
        d.hi_at_largest = !std::isfinite(d.hi);
        d.hi = s.hi, d.hi_open = s.hi_open;
    }
    if (!ok(lo_edge)) {
        const double last = last_ok(inside_of(lo_edge, 1.0), lo_edge, ok);
        number_domain closed = d, open = d;
        closed.lo = last, closed.lo_open = false;
        open.lo = step_down(last), open.lo_open = true;
        const number_domain& s = shorter(closed, open);
        d.lo_at_largest = !std::isfinite(d.lo);
        d.lo = s.lo, d.lo_open = s.lo_open;
    }
}

// The values of q that the form f writes and its reader takes back inside q's domain; only those whose
// exponent keeps its letter when lettered.
number_domain written_domain(const quantity& q, const fortran_format& f, field_range& r) {
    r = f.first_field_range();
    number_domain d = q.domain;
    d.whole = d.whole || r.holds.whole;
    if (r.holds.lo > d.lo || (r.holds.lo == d.lo && r.holds.lo_open))
        d.lo = r.holds.lo, d.lo_open = r.holds.lo_open;
    if (r.holds.hi < d.hi || (r.holds.hi == d.hi && r.holds.hi_open))
        d.hi = r.holds.hi, d.hi_open = r.holds.hi_open;
    // A quantity that may not be zero but lies above it is written as zero below the field's smallest
    // written magnitude, and its reader would take back a zero: such values are refused where read.
    if (r.smallest_nonzero > 0.0 && d.lo == 0.0 && d.lo_open) d.lo = r.smallest_nonzero, d.lo_open = false;
    narrow_to_read_back(d, q, f);
    return d;
}

const fortran_format& form(std::string_view descriptor) {
    return fortran_format::cached("(" + std::string(descriptor) + ")");
}

bool within(const number_domain& inner, const number_domain& outer) {
    const bool lo_ok = inner.lo > outer.lo || (inner.lo == outer.lo && (inner.lo_open || !outer.lo_open));
    const bool hi_ok = inner.hi < outer.hi || (inner.hi == outer.hi && (inner.hi_open || !outer.hi_open));
    return lo_ok && hi_ok;
}

} // namespace

namespace detail {

void quantity_slot::forget() {
    delete p_.exchange(nullptr, std::memory_order_acq_rel);
}

const quantity_forms* quantity_slot::keep(const quantity_forms* f) const {
    const quantity_forms* expected = nullptr;
    if (p_.compare_exchange_strong(expected, f, std::memory_order_acq_rel, std::memory_order_acquire))
        return f;
    delete f; // another thread compiled the same declaration first
    return expected;
}

const quantity_forms& compile(const quantity& q) {
    auto f = std::make_unique<quantity_forms>();
    if (q.descriptor.empty()) {
        if (!q.wider.empty()) declaration_fault(q, "a wider form without a descriptor");
        f->in_field = f->accepted = q.domain;
    } else {
        f->field = &form(q.descriptor);
        f->in_field = written_domain(q, *f->field, f->range);
        f->accepted = f->in_field;
        if (!q.wider.empty()) {
            f->wide = &form(q.wider);
            field_range wide_range;
            f->accepted = written_domain(q, *f->wide, wide_range);
            if (!within(f->in_field, f->accepted))
                declaration_fault(q, "its wider form " + std::string(q.wider) + " does not hold what " +
                                         std::string(q.descriptor) + " holds");
        }
    }
    if (q.fallback && !q.domain.holds(*q.fallback))
        declaration_fault(q, "its default lies outside its domain");
    return *q.forms_.keep(f.release());
}

} // namespace detail

double quantity::default_value() const {
    if (!fallback) declaration_fault(*this, "no default");
    return *fallback;
}

namespace {

[[noreturn]] void refuse_written(const quantity& q, double v, const lazy_text& where) {
    std::string w = where.str();
    if (w.empty()) w = "the field " + std::string(q.descriptor);
    checked_real(v, {}, q.accepted(), q.name, w);
    declaration_fault(q, "a value it holds has no form to be written in");
}

// The form write_to writes v in: the field, the wider form, or none (a refusal). The walk over the
// declarations reads each text back through the same choice.
const fortran_format* form_of(const detail::quantity_forms& f, double v) {
    if (f.in_field.holds(v) && (f.wide == nullptr || f.range.keeps_letter(v))) return f.field;
    if (f.wide != nullptr && f.accepted.holds(v)) return f.wide;
    return nullptr;
}
const fortran_format* form_of_whole(const detail::quantity_forms& f, double x) {
    return f.in_field.holds(x) ? f.field : f.wide != nullptr && f.accepted.holds(x) ? f.wide : nullptr;
}

// Appends item in the form in, or refuses the value x where there is no form for it.
void write_in(const quantity& q, const detail::quantity_forms& f, const fortran_format* in, double x,
              const fitem& item, std::string& out, const lazy_text& where) {
    if (in == nullptr) {
        if (f.field == nullptr) declaration_fault(q, "no descriptor to be written in");
        refuse_written(q, x, where);
    }
    const fitem items[] = {item};
    in->write(out, items);
    out.pop_back(); // the record's line end
}

} // namespace

void quantity::write_to(std::string& out, double v, const lazy_text& where) const {
    const detail::quantity_forms& f = forms();
    write_in(*this, f, form_of(f, v), v, fitem(v), out, where);
}

void quantity::carry_to(std::string& out, double v) const {
    const detail::quantity_forms& f = forms();
    if (f.field == nullptr) declaration_fault(*this, "no descriptor to be written in");
    // what write_to would refuse goes into the widest form there is
    const fortran_format* in = form_of(f, v);
    if (in == nullptr) in = f.wide != nullptr ? f.wide : f.field;
    const fitem item[] = {fitem(v)};
    in->write(out, item);
    out.pop_back();
}

void quantity::write_to(std::string& out, std::int64_t v, const lazy_text& where) const {
    const detail::quantity_forms& f = forms();
    const double x = static_cast<double>(v);
    write_in(*this, f, form_of_whole(f, x), x, fitem(v), out, where);
}

std::vector<std::string> declaration_faults(quantity_list family) {
    std::vector<std::string> faults;
    for (const quantity* q : family) {
        const auto fault = [&](const std::string& what) {
            faults.push_back(std::string(q->name) + ": " + what);
        };
        if (q->fallback && !q->domain.holds(*q->fallback)) { // which its first use would stop on
            fault("its default lies outside its domain");
            continue;
        }
        const number_domain& a = q->accepted();
        if (q->descriptor.empty()) continue;
        // the edges of what the field takes and of the domain, each from the inside
        std::vector<double> edges;
        for (const number_domain* d : {&a, &q->domain}) {
            if (std::isfinite(d->lo)) edges.push_back(d->lo_open ? step_up(d->lo) : d->lo);
            if (std::isfinite(d->hi)) edges.push_back(d->hi_open ? step_down(d->hi) : d->hi);
        }
        if (q->fallback) {
            if (!a.holds(*q->fallback))
                fault("its default is not written in its field " + std::string(q->descriptor));
            edges.push_back(*q->fallback);
        }
        const detail::quantity_forms& forms = q->forms();
        for (double v : edges) {
            // a count's edges as far as a 64-bit integer reaches
            if (a.whole) v = std::clamp(std::trunc(v), -0x1p63 + 1024.0, 0x1p63 - 1024.0);
            if (!a.holds(v)) continue; // a domain edge beyond what the field takes: refused where read
            const std::string text = a.whole ? q->written(static_cast<std::int64_t>(v)) : q->written(v);
            // read in the columns it was written in: a wider form's text through its own form
            const fortran_format* written_in = a.whole ? form_of_whole(forms, v) : form_of(forms, v);
            const fortran_format& reader = written_in != nullptr ? *written_in : *forms.field;
            const std::string_view reader_text = &reader == forms.field ? q->descriptor : q->wider;
            double back = 0.0;
            std::int64_t whole = 0;
            const std::string_view rec[] = {text};
            const fref target[] = {a.whole ? fref(fref::unchecked_tag{}, whole)
                                           : fref(fref::unchecked_tag{}, back)};
            if (reader.read(rec, target) != iostat_ok) {
                fault("\"" + text + "\" does not read back through (" + std::string(reader_text) + ")");
                continue;
            }
            if (a.whole) back = static_cast<double>(whole);
            if (!q->domain.holds(back))
                fault("\"" + text + "\" reads back outside " + q->domain.text(q->name));
        }
    }
    return faults;
}

} // namespace qx
