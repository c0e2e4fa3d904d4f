#pragma once
// Scratch directories of a run: the process directory from $tmpdir, the global one from
// $globaltmpdir and the host directory; created at the start, handed out as prefixes of work-file
// names and removed at the end.
#include "utilib/keyword.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::tmpdirs {

// Fills the three directories from the two keyword records and creates them.
void gettmpdirpaths(const type_keyword::ckeyword& tmpdir, const type_keyword::ckeyword& globaltmpdir, bool parallel,
                    bool master, std::int64_t root, std::int64_t process_number, std::int64_t process_count,
                    std::int64_t comm);
// Removes the directories the run created, when they are empty.
void rmtmpdirs(bool master);
// result (its size is its declared length) receives the directory of slot mode (1 process, 2 global,
// 3 host) followed by the trimmed name, or the trimmed name alone when the slot is empty.
void localfile(std::string& result, std::string_view name, std::int64_t mode = 1);
bool is_shared_file(std::string_view name);
bool minder_of_file(std::string_view name);

// The directory of a slot (with its final "/"), empty when not set.
std::string_view directory(std::int64_t mode);
// Back to the state before gettmpdirpaths (for a second run in one process).
void reset();

} // namespace qx::tmpdirs
