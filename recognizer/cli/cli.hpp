// The command line: lorvex's options, parsed once into one plain struct whose
// defaults are the designed inputs (lorvex_options), and the program that
// reads like the designed phases: open, read the list, set average, train,
// frame loop (lorvex_program); main.cpp only calls it. The top room: it may use
// every room below, and nothing uses it.
#pragma once

#include "recognizer/cli/lorvex_options.hpp"
#include "recognizer/cli/lorvex_program.hpp"
