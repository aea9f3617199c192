// Photos: the harvest around the core. The working folder checked before any
// download (working_folder); what a download holds, looked at before its faces
// are searched (photo_check); one photo as a download half and a search half
// (harvest), run in listing order on workers (photo_jobs); and the interruption
// that ends a run cleanly (interruption). Built on harvester/core.
#pragma once

#include "harvester/photos/working_folder.hpp"
#include "harvester/photos/photo_check.hpp"
#include "harvester/photos/harvest.hpp"
#include "harvester/photos/photo_jobs.hpp"
#include "harvester/photos/interruption.hpp"
