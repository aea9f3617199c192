// The harvester's core: the designed scanner of the saved photo listing
// (listing_scanner), the download of one photo by wget (fetch) or its copy
// from beside the listing when its address is a path (local_photo), and the search
// of a photo's faces, each face holding a tag point written as a 40 x 40 crop
// named after the person (tag_crops). Depends on nothing of ours but common/.
#pragma once

#include "harvester/core/listing_scanner.hpp"
#include "harvester/core/fetch.hpp"
#include "harvester/core/local_photo.hpp"
#include "harvester/core/tag_crops.hpp"
