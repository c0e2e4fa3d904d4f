#pragma once
// Rewriting data groups of the control file (or of any file of groups). plisch copies the file into a
// temporary file up to the group being replaced, the caller writes the group's new lines to the temporary
// unit, and plumm appends the rest and puts the result in place of the file.
//
// The file is never left half-written: plumm writes the complete new text to a fresh file in the same
// directory, forces it to disk and renames it over the old one; a read or write error stops the run
// before the file is touched. Both scratch files (plisch's copy on a positive temporary unit, plumm's new
// version) stand next to the file as ".<file>.rewrite-<pid>-<n>"; a rewrite that is killed leaves only
// such files, and the next rewrite of the file removes those of processes that no longer run.
// Blank lines vanish, a missing "$end" is added, and a file left holding only "$end" is deleted.
//
// Units: a positive number is opened by plisch and closed by plumm; a negative number names a unit that is
// already open and stays open. Both calls of a pair use the same signs.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// mode 2 asks for each occurrence, 1 reports, <= 0 silent. count on entry: > 0 removes only that
// occurrence, 0 removes all, < 0 removes occurrences 1..|count| and stops right after the last one's group
// line (the caller may read its body). count on return: occurrences met minus removed.
void plisch(std::int64_t iunit, std::int64_t itmp, std::int64_t mode, std::int64_t& count, std::string_view file,
            std::string_view keyword);
void plumm(std::int64_t iunit, std::int64_t itmp);

// Removes the first occurrence of a group with its body.
void remopt(std::string_view keyword, std::string_view file);
// Replaces the first occurrence (or adds before "$end") by one line.
void wrlopt2(std::string_view keyword, std::string_view line, std::string_view file);
// Replaces the first occurrence by "keyword value" (real in e18.8 / integer in i8); itmp is an open unit
// of the caller and stays open.
void wrropt(std::string_view keyword, double value, std::string_view file, std::int64_t iunit, std::int64_t itmp);
void wriopt(std::string_view keyword, std::int64_t value, std::string_view file, std::int64_t iunit,
            std::int64_t itmp);
// Switches flag(1:flen) off (" off", padded to flen + 1 characters) on the lines of the first occurrence of
// group(1:glen). A file without the group is left as it is.
void resopt(std::string_view file, std::string_view group, std::int64_t glen, std::string_view flag,
            std::int64_t flen);
// Makes file refer to target for the group: every occurrence goes and "keyword file=target" stands
// before "$end". Nothing happens when file and target are the same name.
void wrfref(std::string_view keyword, std::string_view target, std::string_view file);

// Test seam: replaces the line reader used by plisch and plumm (nullptr restores fio::read_line);
// returns the previous one.
namespace group_rewrite_testing {
using read_line_fn = int (*)(std::int64_t unit, std::string& buf, std::size_t declared_len);
read_line_fn set_read_line(read_line_fn fn);
} // namespace group_rewrite_testing

} // namespace qx
