#pragma once
// The rotamex run: command line, input checks and the per-molecule sequence of embedding,
// minimisation, filters and SD records.

namespace qx::rotamex {

// Runs rotamex on its command line and returns the exit status; prints the closing time line on
// standard output except on the stops that end the process at once (no arguments, input file not
// found, unknown file kind).
int run(int argc, char** argv);

} // namespace qx::rotamex
