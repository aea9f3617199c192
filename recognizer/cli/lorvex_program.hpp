// lorvex as a program: the command line parsed (lorvex_options.hpp), then the
// designed phases, each a call into a room: the lists opened and read, the set
// average, training (or a saved model loaded), the frame loop; every addition
// behind an option. `dataDir` holds the inputs fixed when the program was
// built; `cascadeName` is the face cascade read from the working directory.
//
// Returns the exit status: 0 done, 1 a failure of the run, 2 a usage error. A
// run that a signal ended, even as it was done, ends by that signal instead.
#pragma once

#include <string>

int lorvexMain(int argc, char** argv, const std::string& dataDir, const std::string& cascadeName);
