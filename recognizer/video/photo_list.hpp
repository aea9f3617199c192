// The still photos of --images: each path given is a photo, or a folder whose
// every image below it is one (inner folders included, hidden entries and
// links to folders passed over), a folder's photos in byte order of their paths,
// the paths in the order given.
//
// Ensures: "" with `files` filled, or one error line naming the path: one that
// does not exist or cannot be listed, a file OpenCV does not read as an image,
// or nothing to name at all. Files in a folder that are not images are passed
// over, one line a folder on `notes` saying how many.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

std::string listPhotos(const std::vector<std::string>& given, std::vector<std::string>& files, std::FILE* notes);
