// The command line: lorvex's options, parsed once into one plain struct whose
// defaults are the designed inputs (lorvex_options), and main.cpp, which reads
// like the designed phases: open, read the list, set average, train, frame loop.
// The top room: it may use every room below, and nothing uses it.
#pragma once

#include "recognizer/cli/lorvex_options.hpp"
