#pragma once
// Integral files as plain byte files: whole buffers of 8-byte words written and read at the current
// position, through a process-wide table of 10 slots (0 ... 9). A file holds nothing but the words written.
#include <cstdint>
#include <string>

namespace qx {

// Creates the file (or truncates it to length 0), permissions 0664 before the umask: 0, or -1 after
// "CREAT failed!".
std::int32_t cfcreat(const std::string& name);
// Opens an existing file for reading and writing at position 0 in the first free slot: the slot, or -2
// when all ten are in use. A file that cannot be opened stops the run after the error line.
std::int32_t cfopen(const std::string& name);
// 0; -1 for a slot outside 0 ... 9; -2 for a slot not in use. A failing close stops the run.
std::int32_t cfclose(std::int32_t slot);
// count words from or into words: 0; -1 and -2 as cfclose; -3 when fewer bytes went through, the position
// then being where it stood before the call.
std::int32_t cfwrite(std::int32_t slot, const double* words, std::int32_t count);
std::int32_t cfread(std::int32_t slot, double* words, std::int32_t count);
// 0 when the file was removed.
std::int32_t cfremove(const std::string& name);

} // namespace qx
