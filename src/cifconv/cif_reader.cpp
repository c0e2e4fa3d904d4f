#include "cifconv/cif_reader.hpp"

#include "cifconv/free_format.hpp"
#include "utilib/finite_numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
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
    // "1/0", or a denominator so small that the quotient overflows, would make every image infinite.
    row[3] = sign * numerator / denominator;
    if (denominator == 0.0 || !std::isfinite(row[3])) stop_symmetry_not_found();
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

std::size_t first_nonblank(std::string_view line) {
    return line.find_first_not_of(' ');
}

// The line's first word begins with the given text, in either case (CIF reserved words such as data_
// and loop_ are case-blind).
bool first_word_starts_with(std::string_view line, std::string_view prefix) {
    const std::size_t b = first_nonblank(line);
    if (b == std::string_view::npos || line.size() - b < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[b + i])) != prefix[i]) return false;
    return true;
}

bool is_tag_line(std::string_view line) {
    const std::size_t b = first_nonblank(line);
    return b != std::string_view::npos && line[b] == '_';
}

// A line that begins with one of the CIF reserved words that end a loop: loop_, data_, save_, global_,
// stop_.
bool is_reserved_word_line(std::string_view line) {
    for (std::string_view word : {"loop_", "data_", "save_", "global_", "stop_"})
        if (first_word_starts_with(line, word)) return true;
    return false;
}

bool is_comment_or_blank(std::string_view line) {
    const std::size_t b = first_nonblank(line);
    return b == std::string_view::npos || line[b] == '#';
}

// Text as it can be shown in a message: trailing blanks go, control characters (a NUL byte, say) are
// written as \xNN so that the message stays one readable line.
std::string printable(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// "line 12: <its text>", the place named in a message.
std::string where(std::size_t index, std::string_view line) {
    return "line " + std::to_string(index + 1) + ": " + printable(line);
}

// A value that reads as a number, but as none a cell or a site can have (nan, inf, an exponent beyond
// any double), stops the run as such: it is no typing slip that "cannot be read". place names the item
// and its line.
void refuse_nonfinite_value(std::string_view text, const std::string& place) {
    const std::optional<std::string> word = read_free_word(text);
    if (word && nonfinite_number(*word))
        throw cif_stop("Error: " + place + ": \"" + printable(*word) + "\" is not a finite number");
}

// A translation or a site coordinate, in fractions of the cell. The images are sought within a million
// cells; and a site brought into the cell from further out loses the digits of its fraction (a
// thousandth of the cell at 1e12, all of them at 1e17, which was read as the cell's origin).
number_domain fractional_domain() {
    return number_domain::finite().narrowed_to_at_least(-1.0e5).at_most(1.0e5);
}

// A value read that lies outside what the item can be stops the run with the item, the place and the
// value as the file gives it (the value as read when word is empty).
void refuse_outside(double value, std::string_view word, const number_domain& d, const std::string& item,
                    const std::string& place) {
    if (d.holds(value)) return;
    std::string shown = word.empty() ? std::string() : printable(*read_free_word(word));
    if (shown.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", value);
        shown = buf;
    }
    throw cif_stop("Error: " + item + " of " + place + ": \"" + shown + "\" is outside " + d.text(item));
}

// The values of a loop line: blank-separated words, a quoted value running to the matching quote that
// is followed by a blank or the end of the line, and a comment (a word beginning with '#') ending the
// line. Quotes stay on the value; the free-format reads take them off.
std::vector<std::string> split_values(std::string_view line) {
    std::vector<std::string> values;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i == line.size() || line[i] == '#') break;
        std::size_t j = i + 1;
        if (line[i] == '\'' || line[i] == '"') {
            while (j < line.size() && !(line[j] == line[i] && (j + 1 == line.size() || line[j + 1] == ' ')))
                ++j;
            if (j < line.size()) ++j;
        } else {
            while (j < line.size() && line[j] != ' ')
                ++j;
        }
        values.emplace_back(line.substr(i, j - i));
        i = j;
    }
    return values;
}

// Lines [begin, end) of the data block that is read, and the note naming the blocks that are not.
struct block_range {
    std::size_t begin = 0, end = 0;
    std::string note;
};

// The first data block that holds an atom-site loop is the structure: a file often starts with a block of
// publication data only, and a later block belongs to another structure. Without any block header the
// whole text is one block; when no block holds atom sites, the first is read and stops for what it
// lacks.
block_range structure_block(const std::vector<std::string>& lines) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (first_word_starts_with(lines[i], "data_")) starts.push_back(i);
    if (starts.empty()) return {0, lines.size(), {}};
    auto block_end = [&](std::size_t b) { return b + 1 < starts.size() ? starts[b + 1] : lines.size(); };
    std::size_t chosen = 0;
    for (std::size_t b = 0; b < starts.size(); ++b) {
        bool has_sites = false;
        for (std::size_t i = starts[b]; i < block_end(b) && !has_sites; ++i)
            has_sites =
                contains(lines[i], "_atom_site_label") || contains(lines[i], "_atom_site_type_symbol");
        if (has_sites) {
            chosen = b;
            break;
        }
    }
    block_range block{starts[chosen], block_end(chosen), {}};
    if (starts.size() == 1) return block;
    auto named = [&](std::size_t b) {
        return printable(split_values(lines[starts[b]])[0]) + " (line " + std::to_string(starts[b] + 1) + ")";
    };
    // A file of many structures would make the note endless; the first few others are named.
    constexpr std::size_t shown = 4;
    std::vector<std::string> others;
    for (std::size_t b = 0; b < starts.size(); ++b)
        if (b != chosen && others.size() < shown) others.push_back(named(b));
    const std::size_t more = starts.size() - 1 - others.size();
    std::string list;
    for (std::size_t o = 0; o < others.size(); ++o)
        list += (o == 0 ? "" : (o + 1 == others.size() && more == 0 ? " and " : ", ")) + others[o];
    if (more > 0) list += " and " + std::to_string(more) + " more";
    block.note = "Note: the data block " + named(chosen) + " is read; " + list +
                 (starts.size() == 2 ? " is" : " are") + " ignored.";
    return block;
}

// Two characters, blank-padded.
std::string symbol2(std::string_view word) {
    std::string s(word.substr(0, 2));
    s.resize(2, ' ');
    return s;
}

// A coordinate value without its standard uncertainty "(..)".
std::string uncertainty_dropped(std::string_view value) {
    std::string text(value);
    if (std::size_t open = text.find('('); open != std::string::npos) {
        std::size_t close = text.find(')', open);
        text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return text;
}

std::optional<double> read_coordinate(std::string_view value) {
    return read_free_real(uncertainty_dropped(value));
}

// Two characters of a symbol; a digit, charge or parenthesis after the first letter goes (C1 gives C,
// Cl2 Cl, O2- O).
std::string cleaned_symbol(std::string_view word) {
    std::string symbol = symbol2(word);
    const char second = symbol[1];
    if (std::isdigit(static_cast<unsigned char>(second)) || second == '+' || second == '-' || second == '(')
        symbol[1] = ' ';
    return symbol;
}

bool starts_with_letter(const std::string& word) {
    return !word.empty() && std::isalpha(static_cast<unsigned char>(word[0]));
}

// Element symbol of a site row: the value of the type-symbol column wherever it stands, else (no such
// column, or its value is unknown: "?" or ".") the label. Columns count from 1; 0 is none.
std::optional<std::string> site_symbol(const std::vector<std::string>& row, int type_column,
                                       int label_column) {
    auto value = [&](int column) {
        return column > 0 ? read_free_word(row[static_cast<std::size_t>(column - 1)]).value_or("")
                          : std::string();
    };
    if (const std::string type = value(type_column); starts_with_letter(type)) return cleaned_symbol(type);
    if (const std::string label = value(label_column); starts_with_letter(label))
        return cleaned_symbol(label);
    return std::nullopt;
}

// The first word of a line, as a tag is compared (CIF tags are case-blind).
std::string first_word_lower(std::string_view line) {
    const std::size_t b = line.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::string word(line.substr(b, line.find(' ', b) == std::string_view::npos ? std::string_view::npos
                                                                                : line.find(' ', b) - b));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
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

symmetry_operation parse_operation(std::string_view operation) {
    // Operations are read case-blind: many files write them as X, Y, Z.
    std::string text(operation);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string comp[3];
    std::size_t p1 = text.find(',');
    if (p1 == std::string::npos) {
        comp[2] = text;
    } else {
        std::size_t p2 = text.find(',', p1 + 1);
        comp[0] = text.substr(0, p1);
        if (p2 == std::string::npos) {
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

    const block_range block = structure_block(lines);
    const std::size_t begin = block.begin, end = block.end;
    if (!block.note.empty()) in.notes.push_back(block.note);

    // Symmetry operations: the lines after the xyz tag, which must close its loop header.
    std::size_t tag = begin;
    while (tag < end && !contains(lines[tag], "symmetry_equiv_pos_as_xyz") &&
           !contains(lines[tag], "space_group_symop_operation_xyz"))
        ++tag;
    if (tag == end) stop_symmetry_not_found();
    std::size_t end_of_operations = tag + 1;
    bool drop_site_number = false;
    for (;; ++end_of_operations) {
        if (end_of_operations == end)
            throw cif_stop(symmetry_not_found + ": the symmetry operation list that starts in line " +
                               std::to_string(tag + 2) + " runs to the end of the data",
                           symmetry_not_found);
        const std::string& line = lines[end_of_operations];
        if (!contains(line, "x") && !contains(line, "X")) break;
        if (is_tag_line(line) || is_reserved_word_line(line)) break;
        if (end_of_operations == tag + 1) drop_site_number = starts_with_site_number_one(line);
        std::string_view op = line;
        if (drop_site_number) op = without_site_number(op);
        try {
            in.operations.push_back(parse_operation(op));
        } catch (const cif_stop&) {
            throw cif_stop("Error: cannot read the symmetry operation in " + where(end_of_operations, line));
        }
        // A translation moves by a fraction of the cell and whole cells; the images are sought within a
        // million cells, so one far beyond would drop the operation's images without a word.
        for (const auto& row : in.operations.back().m)
            refuse_outside(row[3], "", fractional_domain(), "translation",
                           "the symmetry operation in " + where(end_of_operations, line));
    }
    if (in.operations.empty())
        throw cif_stop("Error: no symmetry operation in x, y, z follows the tag in " +
                       where(tag, lines[tag]) +
                       " (the next line reads: " + printable(lines[end_of_operations]) + ")");

    // Cell parameters and the atom-site loop.
    static const char* const cell_tags[6] = {"cell_length_a", "cell_length_b", "cell_length_c",
                                             "cell_angle_a",  "cell_angle_b",  "cell_angle_g"};
    double* cell_values[6] = {&in.a, &in.b, &in.c, &in.alpha, &in.beta, &in.gamma};
    bool cell_seen[6] = {false, false, false, false, false, false};
    bool atom_loop_seen = false;

    auto read_atom_loop = [&](std::size_t found) {
        atom_loop_seen = true;
        // Tags of the loop may stand before the label or type symbol: the loop's first tag is column 1.
        std::size_t header = found;
        for (std::size_t j = found, first = found; j > begin;) {
            const std::string& line = lines[--j];
            if (is_comment_or_blank(line)) continue;
            if (first_word_starts_with(line, "loop_")) {
                header = first;
                break;
            }
            if (!is_tag_line(line) || split_values(line).size() != 1) break;
            first = j;
        }
        const std::string loop_place = "the atom site loop that starts in line " + std::to_string(header + 1);
        int columns = 0, cx = 0, cy = 0, cz = 0, ctype = 0, clabel = 0;
        std::size_t k = header;
        for (; columns <= 50 && k < end; ++k) {
            const std::string& line = lines[k];
            if (is_comment_or_blank(line)) continue;
            if (!is_tag_line(line)) break;
            ++columns;
            const std::string column_tag = first_word_lower(line);
            if (column_tag == "_atom_site_fract_x") cx = columns;
            if (column_tag == "_atom_site_fract_y") cy = columns;
            if (column_tag == "_atom_site_fract_z") cz = columns;
            if (column_tag == "_atom_site_type_symbol") ctype = columns;
            if (column_tag == "_atom_site_label") clabel = columns;
        }
        if (clabel == 0 && ctype == 0) clabel = 1;
        std::string missing;
        for (auto [column, name] : {std::pair{cx, "_atom_site_fract_x"}, std::pair{cy, "_atom_site_fract_y"},
                                    std::pair{cz, "_atom_site_fract_z"}})
            if (column == 0) missing += std::string(missing.empty() ? "" : ", ") + name;
        if (!missing.empty()) throw cif_stop("Error: " + loop_place + " has no column " + missing);
        const std::size_t last_column = static_cast<std::size_t>(std::max({cx, cy, cz, ctype, clabel}));

        // A row may run over several lines and a line may hold several rows: values are taken until the
        // row has one per tag.
        std::vector<std::string> row, pending;
        std::size_t row_line = k;
        auto finish_row = [&] {
            if (row.size() < last_column)
                throw cif_stop("Error: an atom site row has " + std::to_string(row.size()) + " of the " +
                               std::to_string(columns) + " values of its loop in " +
                               where(row_line, lines[row_line]));
            atom_site site;
            const std::string& label = row[static_cast<std::size_t>(std::max(clabel, 1) - 1)];
            site.label = printable(read_free_word(label).value_or(label));
            std::optional<std::string> symbol = site_symbol(row, ctype, clabel);
            if (!symbol)
                throw cif_stop(
                    "Error: no element symbol in the type symbol or the label of the atom site row in " +
                    where(row_line, lines[row_line]));
            site.symbol = *symbol;
            site.radius = element_radius(site.symbol);
            double* coordinate[3] = {&site.x, &site.y, &site.z};
            const int column[3] = {cx, cy, cz};
            for (int r = 0; r < 3; ++r) {
                std::optional<double> v = read_coordinate(row[column[r] - 1]);
                if (!v) {
                    const std::string item = std::string("_atom_site_fract_") + char('x' + r);
                    refuse_nonfinite_value(uncertainty_dropped(row[column[r] - 1]),
                                           item + " of the atom site row in line " +
                                               std::to_string(row_line + 1));
                    throw cif_stop("Error: cannot read " + item + " (" + printable(row[column[r] - 1]) +
                                   ") of the atom site row in " + where(row_line, lines[row_line]));
                }
                refuse_outside(*v, uncertainty_dropped(row[column[r] - 1]), fractional_domain(),
                               std::string("_atom_site_fract_") + char('x' + r),
                               "the atom site row in " + where(row_line, lines[row_line]));
                *coordinate[r] = *v;
            }
            in.sites.push_back(site);
            row.clear();
        };
        // The rows end where the loop ends: at the next tag, reserved word or the end of the block.
        // Blank and comment lines are white space between values, so rows on either side of one belong
        // to the same loop.
        for (; k < end; ++k) {
            const std::string& line = lines[k];
            if (is_tag_line(line) || is_reserved_word_line(line)) break;
            if (is_comment_or_blank(line)) continue;
            for (std::string& value : split_values(line)) {
                if (row.empty()) row_line = k;
                row.push_back(std::move(value));
                if (row.size() == static_cast<std::size_t>(columns)) finish_row();
            }
        }
        if (!row.empty()) finish_row();
        if (in.sites.empty()) throw cif_stop("Error: " + loop_place + " has no data rows");
    };

    // Returns true when the line opens the atom-site loop, which ends the scan.
    auto scan_line = [&](std::size_t i) {
        const std::string& line = lines[i];
        for (int t = 0; t < 6; ++t) {
            std::size_t p = line.find(cell_tags[t]);
            if (p == std::string::npos) continue;
            std::string text = line.substr(0, line.find('('));
            std::size_t blank = text.find(' ', p);
            std::optional<double> value;
            if (blank != std::string::npos) value = read_free_real(std::string_view(text).substr(blank));
            if (!value) {
                const std::size_t word = line.rfind(' ', p) == std::string::npos ? 0 : line.rfind(' ', p) + 1;
                if (blank != std::string::npos)
                    refuse_nonfinite_value(std::string_view(text).substr(blank),
                                           printable(line.substr(word, line.find(' ', p) - word)) +
                                               " in line " + std::to_string(i + 1));
                throw cif_stop("Error: cannot read the value of " +
                               printable(line.substr(word, line.find(' ', p) - word)) + " in " +
                               where(i, line));
            }
            *cell_values[t] = *value;
            in.cell_lines[static_cast<std::size_t>(t)] = i + 1;
            cell_seen[t] = true;
        }
        if (contains(line, "_atom_site_label") || contains(line, "_atom_site_type_symbol")) {
            read_atom_loop(i);
            return true;
        }
        return false;
    };

    if (!scan_line(end_of_operations))
        for (std::size_t i = begin; i < end; ++i)
            if (scan_line(i)) break;

    for (int t = 0; t < 6; ++t)
        if (!cell_seen[t])
            throw cif_stop(std::string("Error: cell parameter ") +
                           cell_parameter_names[static_cast<std::size_t>(t)] +
                           " not found before the atom sites");
    if (!atom_loop_seen)
        throw cif_stop("Error: no atom site loop (_atom_site_label or _atom_site_type_symbol) in the data");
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
