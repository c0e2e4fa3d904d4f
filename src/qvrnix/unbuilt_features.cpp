#include "qvrnix/unbuilt_features.hpp"

#include "dftlib/dft_input.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/dispersion.hpp"
#include "utilib/quit.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilib/strings.hpp"

#include <iostream>

#include <fstream>
#include <optional>
#include <sstream>

namespace qx::orvex {

const std::vector<unbuilt_feature>& unbuilt_features() {
    // Empty while every feature a control file can ask for is built. (Fields are $fldopt and
    // $electrostatic field, which the SCF handles; $efield is no group of the system.)
    static const std::vector<unbuilt_feature> table = {};
    return table;
}

namespace {

// The group name of a control-file line: from '$' up to the first blank or '=' after the name's words
// end. Group names may hold blanks ("$electrostatic field"), so a table entry matches when the line
// starts with it and the next character ends the name.
bool names_group(std::string_view line, const unbuilt_feature& f) {
    if (line.substr(0, f.group.size()) != f.group) return false;
    if (f.prefix || line.size() == f.group.size()) return true;
    const char next = line[f.group.size()];
    return next == ' ' || next == '\t' || next == '=' || next == '\r';
}

// The first entry of table that names a group of the control text (groups behind $end do not count).
const unbuilt_feature* first_group_in(std::string_view text, const std::vector<unbuilt_feature>& table) {
    std::vector<std::string_view> groups;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] != '$') continue;
        if (line.substr(0, 4) == "$end" && (line.size() == 4 || line[4] == ' ' || line[4] == '\r')) break;
        groups.push_back(line);
    }
    for (const auto& f : table)
        for (const auto& g : groups)
            if (names_group(g, f)) return &f;
    return nullptr;
}

// The text of the control file (none when it cannot be read: the start of the run reports that).
std::optional<std::string> control_text(const std::string& control) {
    std::ifstream in(control, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

const unbuilt_feature* first_unbuilt_feature(std::string_view text) {
    return first_group_in(text, unbuilt_features());
}

namespace {

// The functional lines of $dft that need the XCFun library, which this build does not have: refused
// before the run starts, so the control file stays as it was.
void refuse_xcfun_functionals(const std::string& text) {
    bool inside = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '$') {
            if (line.starts_with("$end")) break;
            inside = line == "$dft" || line.starts_with("$dft ");
            if (!inside) continue;
            line = line.substr(4);
        }
        if (!inside) continue;
        wisch(line);
        if (line.empty() || line[0] == '#' || line.find("functional") == std::string::npos) continue;
        std::string name, rest;
        if (!functional_line_text(line, name, rest)) continue;
        refuse_without_xcfun(name, std::cout);
    }
}

} // namespace

void refuse_unbuilt_features(const std::string& control) {
    const std::optional<std::string> text = control_text(control);
    if (!text) return;
    const unbuilt_feature* f = first_unbuilt_feature(*text);
    if (f == nullptr) {
        modtrace("init", "orvex");
        refuse_xcfun_functionals(*text);
        modtrace("exit", "orvex");
        return;
    }
    modtrace("init", "orvex");
    quit(std::string(f->feature) + " (" + std::string(f->group) +
         ") is not available in this build of orvex");
}

void refuse_missing_libraries(const std::string& control) {
    // the whole keyword table only when a group that may need a library is there
    static const std::vector<unbuilt_feature> library_groups = {{"$disp3", false, ""}, {"$disp4", false, ""}};
    const std::optional<std::string> text = control_text(control);
    if (!text || first_group_in(*text, library_groups) == nullptr) return;
    vcontrol kw;
    virtualcontrol::init_vcontrol(kw);
    rdvcontrol(kw, control);
    modtrace("init", "orvex");
    refuse_missing_dispersion_library(kw, std::cout);
    modtrace("exit", "orvex");
}

} // namespace qx::orvex
