// The harvester's command lines: tessaly's options and main, and tessaly-list,
// which writes a lorvex training list from a folder of crops. The top room.
#pragma once

#include "harvester/cli/options.hpp"
