/*
 * Reads cpu and wall clocks and accumulates the differences between readings under step names.
 * atim supplies both readings to two separate stopwatches: timex keeps one table for the whole
 * process, while timingx works on a profile owned by the caller. In either, init stores a start,
 * measure adds the time since that start, and reset sets the origin against which display_all
 * computes percentages, so reset belongs first. The remaining printers take plain seconds and
 * split them into days, hours, minutes and seconds.
 */
#include "utilib/timex.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <chrono>
#include <cmath>
#include <ctime>

namespace qx {

namespace {

// The run's output: the console unit of standard output.
constexpr std::int64_t out_unit = 6;

using i64 = std::int64_t;

// One record of a format, without its line end.
template <class... A> std::string field(std::string_view format, const A&... a) {
    // Dropping the line end lets print_time_all join several formatted pieces into one line.
    std::string s = fstr(format, a...);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

struct split_time {
    i64 days = 0, hours = 0, minutes = 0, seconds = 0;
};

// Whole days, hours, minutes and rounded seconds, with the carries of a rounded 60 seconds upward.
split_time split(double t) {
    split_time r;
    // Days, hours and minutes are truncated and only the seconds are rounded, so the remainder
    // must be taken from the larger units first.
    r.days = static_cast<i64>(t / 86400.0);
    r.hours = static_cast<i64>((t - static_cast<double>(r.days) * 86400.0) / 3600.0);
    const double rest = t - static_cast<double>(r.days) * 86400.0 - static_cast<double>(r.hours) * 3600.0;
    r.minutes = static_cast<i64>(rest / 60.0);
    r.seconds = static_cast<i64>(std::round(rest - static_cast<double>(r.minutes) * 60.0));
    // The carries must run from seconds upward, since each can trigger the next: 3599.6 s splits
    // into 59 min and 60 s, then 60 min and 0 s, and ends as 1 h.
    if (r.seconds == 60) {
        r.seconds = 0;
        ++r.minutes;
    }
    if (r.minutes == 60) {
        r.minutes = 0;
        ++r.hours;
    }
    if (r.hours == 24) {
        r.hours = 0;
        ++r.days;
    }
    return r;
}

// Parallel columns: index k means the same step in each vector, and only the first count entries
// are in use. The 100 slots must match the capacity timex hands to mindex, because mindex can grow
// names but not the time columns.
struct step_table {
    std::int64_t count = 0;
    std::vector<std::string> names = std::vector<std::string>(100, std::string(16, ' '));
    std::vector<double> cpu_start = std::vector<double>(100), wall_start = std::vector<double>(100);
    std::vector<double> cpu_last = std::vector<double>(100), wall_last = std::vector<double>(100);
    std::vector<double> cpu_acc = std::vector<double>(100), wall_acc = std::vector<double>(100);
    double reset_cpu = 0.0, reset_wall = 0.0;
};
// Created on first use and then shared by all callers of timex in the process.
step_table& steps() {
    static step_table t;
    return t;
}

// Tests a prefix, so a blank-padded option such as "init  " is accepted while a shortened "ini" is
// not.
bool starts_with(std::string_view s, std::string_view w) {
    return s.substr(0, w.size()) == w;
}

} // namespace

void child_cputime(double& t) {
    t = 1.0;
}

void cputim(double& cpu) {
    timespec ts{};
    // This clock adds up the cpu time of all threads of the process, so cpu time may run ahead of
    // wall time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // The run time hands the process time over in single precision.
    const float own =
        static_cast<float>(static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec));
    double child = 0.0;
    child_cputime(child);
    // Single precision coarsens long runs: near 100000 s neighbouring values lie 1/128 s apart, so
    // short intervals come out in such steps. The child's constant cancels when two readings are
    // subtracted.
    cpu = static_cast<double>(own) + child;
}

void wall_time(double& wall) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t tt = system_clock::to_time_t(now);
    std::tm lt{};
    localtime_r(&tt, &lt);
    // The broken-down local time holds whole seconds only, so the milliseconds come from the clock
    // reading itself.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const year_month_day ymd{year{lt.tm_year + 1900}, month{static_cast<unsigned>(lt.tm_mon + 1)},
                             day{static_cast<unsigned>(lt.tm_mday)}};
    // Counts days from 1970-01-01 to the local date. One minute past midnight on 1970-01-02 gives
    // ((1 * 24 + 0) * 60 + 1) * 60 = 86460 s.
    const i64 days = sys_days(ymd).time_since_epoch().count();
    wall = static_cast<double>(((days * 24 + lt.tm_hour) * 60 + lt.tm_min) * 60 + lt.tm_sec) +
           static_cast<double>(ms) / 1000.0;
}

void waltim(double& wall) {
    wall_time(wall);
}

void atim(double& cpu, double& wall) {
    cputim(cpu);
    wall_time(wall);
}

// Returns a 1-based index, from which timex subtracts one. The name should have at most 16
// characters: the stored copy is cut to 16 but the comparison uses the full name, so a longer one
// would not be found again. timex checks this before calling.
std::int64_t mindex(std::string_view name, std::int64_t capacity, std::vector<std::string>& names,
                    std::int64_t& count) {
    const std::string_view t = trim_right(name);
    for (i64 i = 0; i < count; ++i)
        if (trim_right(names[static_cast<std::size_t>(i)]) == t) return i + 1;
    // Tested only for a new name, so known names still resolve when the table is full.
    if (count + 1 > capacity) quit("Too many modules in <mindex>");
    ++count;
    if (names.size() < static_cast<std::size_t>(count)) names.resize(static_cast<std::size_t>(count));
    names[static_cast<std::size_t>(count - 1)] = pad_to(t, 16);
    return count;
}

void timex(std::string_view option, std::string_view name) {
    step_table& s = steps();
    const std::string_view nm = trim_right(name);
    if (nm.size() > 16) {
        fio::write_texts(out_unit, "module name ", nm, " longer than 16 characters!\n");
        quit("module name too long");
    }
    // With two or more threads reported, reset, print and display_all return without doing
    // anything; init and measure go on.
    const bool single = get_num_threads() < 2;
    if (starts_with(option, "reset")) {
        if (!single) return;
        // A fresh table drops names and totals alike. The clocks are read afterwards, so clearing
        // is not charged to the new period.
        s = step_table{};
        atim(s.reset_cpu, s.reset_wall);
    } else if (starts_with(option, "init")) {
        const auto k = static_cast<std::size_t>(mindex(nm, 100, s.names, s.count) - 1);
        // Only the start is overwritten. Totals stay, so repeated init and measure pairs of one
        // step add up.
        atim(s.cpu_start[k], s.wall_start[k]);
    } else if (starts_with(option, "measure")) {
        // Needs an earlier init of the same name: a name first seen here gets a start of 0, and
        // the full clock reading would be booked. Measuring twice after one init counts the first
        // stretch twice.
        const auto k = static_cast<std::size_t>(mindex(nm, 100, s.names, s.count) - 1);
        double c = 0, w = 0;
        atim(c, w);
        s.cpu_last[k] = c - s.cpu_start[k];
        s.wall_last[k] = w - s.wall_start[k];
        s.cpu_acc[k] += s.cpu_last[k];
        s.wall_acc[k] += s.wall_last[k];
    } else if (starts_with(option, "print")) {
        if (!single) return;
        std::string out = "\n";
        out += fstr("(3x,a16,4(2x,a10))", "module", "cpu inc", "cpu tot", "wall inc", "wall tot");
        out += "\n";
        for (i64 i = 0; i < s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            out += fstr("(4x,a16,4(2x,f10.1))", trim_right(s.names[k]), s.cpu_last[k], s.cpu_acc[k],
                        s.wall_last[k], s.wall_acc[k]);
        }
        out += "\n";
        fio::write_texts(out_unit, out);
    } else if (starts_with(option, "display_all")) {
        if (!single) return;
        double c = 0, w = 0;
        atim(c, w);
        // Shares refer to the time since the last reset, not to the sum of the steps, so nested
        // steps can add up to more than 100 %.
        const double ec = c - s.reset_cpu, ew = w - s.reset_wall;
        // With no time elapsed since the reset there is nothing to share out.
        auto pct = [](double part, double whole) { return whole > 0.0 ? 100.0 * part / whole : 0.0; };
        std::string out = "\n";
        out += fstr("(4x,2a)", nm, " profiling");
        out += fstr("(2x,a)", std::string(68, '-'));
        out +=
            fstr("(3x,a16,2x,a14,2x,a6,2x,a14,2x,a6)", "module", "cpu total (s)", "%", "wall total (s)", "%");
        out += "\n";
        for (i64 i = 0; i < s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            out += fstr("(4x,a16,2x,f14.1,2x,f6.2,2x,f14.1,2x,f6.2)", trim_right(s.names[k]), s.cpu_acc[k],
                        pct(s.cpu_acc[k], ec), s.wall_acc[k], pct(s.wall_acc[k], ew));
        }
        out += "\n";
        fio::write_texts(out_unit, out);
    } else {
        quit("Improper option in <timex> encountered");
    }
}

namespace time_profile {

namespace {
// Names are cut to 18 characters, so two that agree that far share one timer.
std::string key_of(std::string_view name) {
    return pad_to(name, 18);
}
// Returns the first match, or null. The pointer goes into the vector and is invalid once append or
// reset changes it, so use it at once.
timer* find(profile& p, const std::string& key) {
    const auto len = static_cast<i64>(len_trim(key));
    for (auto& t : p.timers)
        if (t.name == key && t.namelen == len) return &t;
    return nullptr;
}
timer& append(profile& p, const std::string& key) {
    timer t;
    t.name = key;
    t.namelen = static_cast<i64>(len_trim(key));
    p.timers.push_back(t);
    // count must stay equal to timers.size(); reset clears both together.
    ++p.count;
    return p.timers.back();
}
} // namespace

// Adds a zeroed timer without looking for an existing one. Given a name twice, find keeps using
// the first entry.
void timing_add(profile& p, std::string_view name) {
    append(p, key_of(name));
}

void timingx(profile& p, std::string_view option, std::string_view name, double* cpu, double* wall) {
    // Applies to every option, even reset and sum, which make no other use of the name.
    if (trim_right(name).empty()) quit("timingx: module name cannot be empty");
    const std::string key = key_of(name);
    if (starts_with(option, "reset")) {
        atim(p.reset_cpu, p.reset_wall);
        p.timers.clear();
        p.count = 0;
    } else if (starts_with(option, "init")) {
        timer* t = find(p, key);
        if (!t) t = &append(p, key);
        atim(t->cpu_start, t->wall_start);
        // init hands back the raw clock readings, whereas measure hands back the interval.
        if (cpu) *cpu = t->cpu_start;
        if (wall) *wall = t->wall_start;
    } else if (starts_with(option, "measure")) {
        timer* t = find(p, key);
        // An unknown name is ignored, and the caller's cpu and wall keep their old values.
        if (!t) return;
        double c = 0, w = 0;
        atim(c, w);
        // The start stays in place, so a second measure without a new init adds the first stretch
        // again.
        t->cpu += c - t->cpu_start;
        t->wall += w - t->wall_start;
        if (cpu) *cpu = c - t->cpu_start;
        if (wall) *wall = w - t->wall_start;
    } else if (starts_with(option, "add")) {
        timer* t = find(p, key);
        if (!t) t = &append(p, key);
        if (!cpu || !wall) quit("syntax error in call to timingx (add)");
        t->cpu += *cpu;
        t->wall += *wall;
    } else if (starts_with(option, "report")) {
        timer* t = find(p, key);
        // Asking about an unknown name creates it and reports zero times.
        if (!t) t = &append(p, key);
        if (!cpu || !wall) quit("syntax error in call to timingx (report)");
        *cpu = t->cpu;
        *wall = t->wall;
    } else if (starts_with(option, "sum")) {
        if (!cpu || !wall) quit("syntax error in call to timingx (sum)");
        double sc = 0, sw = 0;
        // Adds up each timer, so time spent in nested timers is counted more than once.
        for (const auto& t : p.timers) {
            sc += t.cpu;
            sw += t.wall;
        }
        *cpu = sc;
        *wall = sw;
    } else if (starts_with(option, "display_all")) {
        double c = 0, w = 0;
        atim(c, w);
        const double ec = c - p.reset_cpu, ew = w - p.reset_wall;
        // The floor avoids dividing by zero right after a reset.
        const double ecp = std::max(ec, 0.001), ewp = std::max(ew, 0.001);
        const std::string dash = fstr("(4x,a)", std::string(72, '-'));
        std::string out = "\n" + dash;
        out += fstr("(4x,2a,t36,a,t59,a,t72,a)", trim_right(name), " profiling", "cpu", "wall", "ratio");
        out += dash;
        out += fstr("(4x,a,t36,a,t44,a,t60,a,t68,a)", "module", "sec", "%", "sec", "%");
        out += dash;
        double sc = 0, sw = 0;
        for (const auto& t : p.timers) {
            sc += t.cpu;
            sw += t.wall;
            const double pc = 100.0 * t.cpu / ecp, pw = 100.0 * t.wall / ewp;
            // Rows below 0.1 % in both columns are left out, but their times are already in the
            // sums. With 100 s elapsed, a timer with 0.05 s of each is hidden yet counted.
            if (pc < 0.1 && pw < 0.1) continue;
            out += fstr("(4x,a18,1x,f14.1,2x,f6.2,2x,f14.1,2x,f6.2,2x,f6.1)", t.name, t.cpu, pc, t.wall, pw,
                        t.cpu / std::max(t.wall, 0.001));
        }
        out += dash;
        out += fstr("(4x,a,t23,1x,f14.1,2x,f6.2,2x,f14.1,2x,f6.2,2x,f6.1)", "sum", sc,
                    100.0 * sc / std::max(ec, 1.0e-6), sw, 100.0 * sw / std::max(ew, 1.0e-6),
                    sc / std::max(sw, 1.0e-6));
        out += dash;
        fio::write_texts(out_unit, out);
    } else {
        quit("Improper option in timingx encountered");
    }
}

} // namespace time_profile

void dufte(double t, std::string_view label) {
    const split_time s = split(t);
    const std::string head = std::string("         total ") + std::string(label) + "-time : ";
    // The largest non-zero unit picks the form, judged after rounding: 59.7 s carries to 1 minute
    // and 0 seconds, while 59.3 s reaches the last form and is printed from t as 59.30.
    if (s.days > 0)
        fio::write_texts(out_unit, fstr("(a,i3,a,i2,a,i2,a,i2,a)", head, s.days, " days ", s.hours, " hours ",
                                        s.minutes, " minutes and ", s.seconds, " seconds"));
    else if (s.hours > 0)
        fio::write_texts(out_unit, fstr("(a,i2,a,i2,a,i2,a)", head, s.hours, " hours ", s.minutes,
                                        " minutes and ", s.seconds, " seconds"));
    else if (s.minutes > 0)
        fio::write_texts(out_unit,
                         fstr("(a,i2,a,i2,a)", head, s.minutes, " minutes and ", s.seconds, " seconds"));
    else
        fio::write_texts(out_unit, fstr("(a,f6.2,a)", head, t, " seconds"));
}

std::string print_time_all(std::string_view label, double c, double w, bool with_percentage, double total) {
    // A wall time near zero gives ratio 0 instead of a division by zero.
    const double ratio = w < 1.0e-10 ? 0.0 : c / w;
    const split_time sc = split(c), sw = split(w);
    auto part = [&](const split_time& s, double t, int form) {
        switch (form) {
        case 0:
            return field("(i3,a,i2,a,i2,a)", s.days, " d ", s.hours, " h ", s.minutes, " min");
        case 1:
            return field("(i2,a,i2,a)", s.hours, " h ", s.minutes, " min");
        case 2:
            return field("(i2,a,i2,a)", s.minutes, " min ", s.seconds, " s");
        default:
            return field("(f5.2,a)", t, " sec  ");
        }
    };
    // Both times share the form that the larger one needs, so the columns compare directly. For
    // cpu 90 s and wall 4000 s the wall time has 1 h, so they print as 0 h 1 min and 1 h 6 min;
    // smaller units are dropped.
    const int form = (sc.days >= 1 || sw.days >= 1)         ? 0
                     : (sc.hours >= 1 || sw.hours >= 1)     ? 1
                     : (sc.minutes >= 1 || sw.minutes >= 1) ? 2
                                                            : 3;
    std::string line = with_percentage ? " " : "     ";
    // The label is cut or padded to 12 characters to keep lines aligned.
    line += "time in " + pad_to(std::string(label) + std::string(12, ' '), 12);
    line +=
        "  cpu: " + part(sc, c, form) + "  wall: " + part(sw, w, form) + "  ratio: " + field("(f4.1)", ratio);
    // The percentage is based on wall time alone, and a total of 0 prints as 0.
    if (with_percentage) line += "  " + field("(f4.1)", total != 0.0 ? 100.0 * w / total : 0.0) + "%";
    return line + "\n";
}

void dufte2(std::string_view label, double cpu, double wall, std::int64_t unit) {
    // Without the percentage, total is not used, so 0.0 has no effect.
    const std::string line = print_time_all(label, cpu, wall, false, 0.0);
    if (unit == 6)
        fio::write_texts(out_unit, line);
    else
        fio::write_text(unit, line);
}

} // namespace qx
