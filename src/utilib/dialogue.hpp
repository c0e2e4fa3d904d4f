#pragma once
// Terminal dialogue: answers read from standard input (unit 5). Every answer understands "stop" and "qq"
// (end the program) and "sh" (run a shell command, then ask again).
#include <cstdint>
#include <string>

namespace qx {

// Reads one answer into line (its size is the declared length; an empty line gets 1024), left-justified.
// End of input stops the run with " DUE TO USER SIGNAL ! ".
void rzeile(std::string& line);
// The yes/no answer in line: blank gives default_answer == 1, J/Y/j/y yes, N/n no; anything else asks again.
bool janein(std::string& line, std::int64_t default_answer, std::int64_t length);
// " TO CONTINUE, ENTER <return>" and waits for a line.
void contor();
// Offers to quit a listing; true when the answer begins with q. A negative counter returns false at once.
bool quitor(std::int64_t& counter);

} // namespace qx
