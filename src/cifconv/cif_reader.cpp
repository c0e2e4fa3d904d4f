#include "cifconv/cif_reader.hpp"

#include "cifconv/free_format.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace qx::cifconv {

namespace {

const std::string symmetry_not_found = "Error: symmetry information not found";

[[noreturn]] void stop_symmetry_not_found() {
    throw cif_stop(symmetry_not_found, symmetry_not_found);
}

bool contains(std::string_view line, std::string_view what) {
    return line.find(what) != std::string_view::npos;
}

bool all_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

double read_or_stop(std::string_view text) {
    std::optional<double> v = read_free_real(text);
    if (!v) stop_symmetry_not_found();
    return *v;
}

// One component of an operation, e.g. "-x+1/2", into its row.
void parse_component(std::string comp, std::array<double, 4>& row) {
    // The operation may be quoted with apostrophes or, as CIF equally allows, with double quotes.
    for (const char quote : {'\'', '"'})
        for (int quotes = 0; quotes < 2; ++quotes) {
            std::size_t q = comp.find(quote);
            if (q == std::string::npos) break;
            comp[q] = ' ';
        }
    row = {0.0, 0.0, 0.0, 0.0};
    const char letters[3] = {'x', 'y', 'z'};
    for (int l = 0; l < 3; ++l) {
        std::size_t p = comp.find(letters[l]);
        if (p == std::string::npos) continue;
        char before = p > 0 ? comp[p - 1] : ' ';
        row[l] = before == '-' ? -1.0 : 1.0;
        comp[p] = ' ';
        if (before == '-' || before == '+') comp[p - 1] = ' ';
    }
    // What remains is the translation, such as "1/2", "-0.25" or "+2/3".
    if (all_blank(std::string_view(comp).substr(0, 20))) return;
    double sign = 1.0;
    if (std::size_t p = comp.find('-'); p != std::string::npos) {
        sign = -1.0;
        comp[p] = ' ';
    }
    if (std::size_t p = comp.find('+'); p != std::string::npos) comp[p] = ' ';
    double denominator = 1.0;
    if (std::size_t p = comp.find('/'); p != std::string::npos) {
        denominator = read_or_stop(std::string_view(comp).substr(p + 1));
        comp.erase(p);
    }
    double numerator = read_or_stop(comp);
    if (denominator == 0.0) stop_symmetry_not_found(); // "1/0" would make every image infinite
    row[3] = sign * numerator / denominator;
}

// A numbered operation list (site-number column before the operation) starts with "1 ", possibly
// indented.
bool starts_with_site_number_one(std::string_view line) {
    const std::size_t b = line.find_first_not_of(' ');
    return b != std::string_view::npos && line.substr(b, 2) == "1 ";
}

// The operation after its site number: the leading blanks and the whole number go, whatever its
// indentation and number of digits, so that no part of it is read as a translation.
std::string_view without_site_number(std::string_view line) {
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) return {};
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    return line.substr(i);
}

// Start of every blank-separated word of a line.
std::vector<std::size_t> word_starts(std::string_view line) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) starts.push_back(i);
    return starts;
}

// Two characters, blank-padded.
std::string symbol2(std::string_view word) {
    std::string s(word.substr(0, 2));
    s.resize(2, ' ');
    return s;
}

// A coordinate from the text starting at its column; the standard uncertainty "(..)" is dropped.
double read_coordinate(std::string_view rest) {
    std::string text(rest);
    if (std::size_t open = text.find('('); open != std::string::npos) {
        std::size_t close = text.find(')', open);
        text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return read_or_stop(text);
}

atom_site read_site_line(std::string_view line, int last_column) {
    std::vector<std::size_t> starts = word_starts(line);
    if (starts.size() < static_cast<std::size_t>(last_column))
        throw cif_stop("Error: atom site line with fewer than " + std::to_string(last_column) +
                       " fields: " + std::string(line));
    atom_site site;
    std::size_t first_end = line.find(' ', starts[0]);
    std::optional<std::string> type = read_free_word(line.substr(first_end));
    if (!type) stop_symmetry_not_found();
    site.symbol = symbol2(*type);
    if (contains(site.symbol, ".") || contains(site.symbol, "-")) {
        // The second column is a number: the loop has no type symbol, so the label gives the element.
        std::optional<std::string> label = read_free_word(line);
        if (!label) stop_symmetry_not_found();
        site.symbol = symbol2(*label);
    }
    char second = site.symbol[1];
    if (std::isdigit(static_cast<unsigned char>(second)) || second == '+' || second == '-' || second == '(')
        site.symbol[1] = ' ';
    site.radius = element_radius(site.symbol);
    return site;
}

} // namespace

double element_radius(std::string_view symbol2) {
    struct entry {
        const char* symbol;
        float radius; // the table was single precision; widening keeps its exact values
    };
    static const entry table[] = {{"H ", 1.3f},  {"B ", 2.48f},  {"C ", 2.0f}, {"N ", 1.83f},  {"O ", 1.72f},
                                  {"F ", 1.72f}, {"Al", 2.153f}, {"Si", 2.2f}, {"P ", 2.106f}, {"S ", 2.16f},
                                  {"Cl", 2.05f}, {"As", 2.35f},  {"Se", 2.2f}, {"Br", 2.16f},  {"I ", 2.32f}};
    for (const entry& e : table)
        if (symbol2 == e.symbol) return static_cast<double>(e.radius);
    return static_cast<double>(2.22f);
}

std::string checked_cif_name(std::string_view argument) {
    std::string name(argument);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() < 4) throw cif_stop("Error: no valid input cif");
    std::string tail = name.substr(name.size() - 4);
    if (tail != ".cif" && tail != ".CIF") throw cif_stop("Error: no cif given");
    return name;
}

symmetry_operation parse_operation(std::string_view text) {
    std::string comp[3];
    std::size_t p1 = text.find(',');
    if (p1 == std::string_view::npos) {
        comp[2] = text;
    } else {
        std::size_t p2 = text.find(',', p1 + 1);
        comp[0] = text.substr(0, p1);
        if (p2 == std::string_view::npos) {
            comp[2] = text.substr(p1 + 1);
        } else {
            comp[1] = text.substr(p1 + 1, p2 - p1 - 1);
            comp[2] = text.substr(p2 + 1);
        }
    }
    symmetry_operation op;
    for (int r = 0; r < 3; ++r)
        parse_component(comp[r], op.m[r]);
    return op;
}

crystal_input read_cif_lines(const std::vector<std::string>& lines) {
    crystal_input in;
    const std::size_t n = lines.size();

    // Symmetry operations: the lines after the xyz tag, which must close its loop header.
    std::size_t tag = 0;
    while (tag < n && !contains(lines[tag], "symmetry_equiv_pos_as_xyz") &&
           !contains(lines[tag], "space_group_symop_operation_xyz"))
        ++tag;
    if (tag == n) stop_symmetry_not_found();
    std::size_t end_of_operations = tag + 1;
    bool drop_site_number = false;
    for (;; ++end_of_operations) {
        if (end_of_operations == n) stop_symmetry_not_found();
        const std::string& line = lines[end_of_operations];
        if (!contains(line, "x")) break;
        if (end_of_operations == tag + 1) drop_site_number = starts_with_site_number_one(line);
        std::string_view op = line;
        if (drop_site_number) op = without_site_number(op);
        in.operations.push_back(parse_operation(op));
    }

    // Cell parameters and the atom-site loop.
    static const char* const cell_tags[6] = {"cell_length_a", "cell_length_b", "cell_length_c",
                                             "cell_angle_a",  "cell_angle_b",  "cell_angle_g"};
    double* cell_values[6] = {&in.a, &in.b, &in.c, &in.alpha, &in.beta, &in.gamma};
    bool cell_seen[6] = {false, false, false, false, false, false};

    auto read_atom_loop = [&](std::size_t header) {
        int column = 1, cx = 0, cy = 0, cz = 0;
        std::size_t k = header;
        for (int t = 1; t <= 50; ++t) {
            if (++k == n) return; // the file ends inside the header: no sites
            const std::string& line = lines[k];
            if (line.empty() || line[0] != '_') break;
            column = t + 1;
            if (contains(line, "_atom_site_fract_x")) cx = column;
            if (contains(line, "_atom_site_fract_y")) cy = column;
            if (contains(line, "_atom_site_fract_z")) cz = column;
        }
        if (cx == 0 || cy == 0 || cz == 0)
            throw cif_stop("Error: the atom site loop has no _atom_site_fract_x, _atom_site_fract_y and "
                           "_atom_site_fract_z columns");
        const int last_column = std::max({cx, cy, cz});
        for (; k < n; ++k) {
            const std::string& line = lines[k];
            if (!contains(line, ".") || line[0] == '_') break;
            atom_site site = read_site_line(line, last_column);
            std::vector<std::size_t> starts = word_starts(line);
            std::string_view view = line;
            site.x = read_coordinate(view.substr(starts[cx - 1]));
            site.y = read_coordinate(view.substr(starts[cy - 1]));
            site.z = read_coordinate(view.substr(starts[cz - 1]));
            in.sites.push_back(site);
        }
    };

    // Returns true when the line opens the atom-site loop, which ends the scan.
    auto scan_line = [&](std::size_t i) {
        const std::string& line = lines[i];
        for (int t = 0; t < 6; ++t) {
            std::size_t p = line.find(cell_tags[t]);
            if (p == std::string::npos) continue;
            std::string text = line.substr(0, line.find('('));
            std::size_t blank = text.find(' ', p);
            if (blank == std::string::npos) stop_symmetry_not_found();
            *cell_values[t] = read_or_stop(std::string_view(text).substr(blank));
            cell_seen[t] = true;
        }
        if (contains(line, "_atom_site_label") || contains(line, "_atom_site_type_symbol")) {
            read_atom_loop(i);
            return true;
        }
        return false;
    };

    if (!scan_line(end_of_operations))
        for (std::size_t i = 0; i < n; ++i)
            if (scan_line(i)) break;

    static const char* const cell_names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                              "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    for (int t = 0; t < 6; ++t)
        if (!cell_seen[t])
            throw cif_stop(std::string("Error: cell parameter ") + cell_names[t] +
                           " not found before the atom sites");
    return in;
}

std::vector<std::string> read_cif_file(const std::filesystem::path& name) {
    std::error_code ec;
    std::ifstream file;
    if (!std::filesystem::is_directory(name, ec)) file.open(name, std::ios::binary);
    if (!file.is_open()) throw cif_stop("Error: cannot open cif file " + name.string());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::replace(line.begin(), line.end(), '\t', ' ');
        if (line.size() > line_length) line.resize(line_length);
        lines.push_back(std::move(line));
    }
    if (file.bad()) throw cif_stop("problem reading");
    return lines;
}

} // namespace qx::cifconv
