#pragma once
// How ffgeom writes its result files and keeps its histories sound when a run is killed or the disk
// fills: files written whole replace the old one by a rename, and the histories that grow by one record
// per cycle are judged by their last record before the next one is added.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::uff {

// Replaces file by text through a scratch file beside it that is renamed over it, so that file is always
// either the old or the new text; a scratch file left by a killed run is removed first. On failure the
// run stops with a line of who, the file and the system's reason. The scratch file is scratch beside file,
// or by default ".<file>.ffgeom-new". A writer whose failure has a line of its own (open_failure) prints
// it before the reason.
void write_whole_file(const std::string& file, const std::string& text, std::string_view who,
                      const std::string& scratch = {}, std::string_view open_failure = {});

// The last record of a history file, from its tail: a record begins with a head line (the line that
// head_at says is one, or the line before it when the head is its second line) and has body whole lines
// after the line head_at finds.
struct history_tail {
    bool exists = false;
    std::uintmax_t size = 0;
    std::uintmax_t append_at = 0; // where the next record goes
    bool partial = false;         // the last record is incomplete (append_at is its start)
    bool need_newline = false;    // the file ends in a line without its line end, which stays
    bool closed = false;          // the file ends in a "$end" line (append_at is its start)
};
enum class head_kind { cycle_line, energy_line };
// Stops the run when file exists but is no regular file (a device would never end).
history_tail read_history_tail(const std::string& file, head_kind head, std::int64_t body,
                               std::string_view who);

// Writes text at offset of file (created when missing), cutting the file there first when it is longer.
void write_history_at(const std::string& file, std::uintmax_t offset, const std::string& text,
                      std::string_view who);

} // namespace qx::uff
