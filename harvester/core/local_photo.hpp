// A listing's photo kept on disk beside it rather than on a server: an address
// that is a path, "./photos/a.jpg" from the listing's folder, or "/abs/a.jpg",
// or a file: URL ("file:///abs/a.jpg", "file://localhost/abs/a.jpg", %XX
// decoded). Such a photo is copied into a new file beside the download's name
// (the temporary a download gets), with the bound of a download, and then goes
// the way of a download; no wget is started for it. Every other address goes to
// wget as it always did (an address without a scheme such as "photos/a.jpg" too,
// which wget takes for a web host).
//
// A listing is outside input, so a photo is read only from the listing's folder
// and below it: an absolute path or a file: URL must lie in that folder (as
// written from the working folder, or with its links resolved); ".." is refused
// anywhere in a path; every folder on the way is opened without following a
// link, and the photo must be a regular file reached without a link, looked at
// before it is opened (so a pipe or a device is never opened).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harvester/core/fetch.hpp"

// Where a listing's photos on disk may be read.
struct LocalPhotos {
  std::string folder;  // the listing's folder as given ("." for a bare name)
  std::vector<std::vector<std::string>> absolute;  // its absolute forms, folder by folder
};

LocalPhotos localPhotosOf(const std::string& listing);

// Whether the address names a photo on disk: a file: URL, or a path that begins
// with "/", "./" or "../".
bool isLocalAddress(const std::string& address);

// The photo's path below the listing's folder, folder by folder, in `parts`:
// "" when it is one, else why not (for a message).
std::string localPhotoPath(const std::string& address, const LocalPhotos& photos, std::vector<std::string>& parts);

// Copies the photo of `address` into a new file beside `target`, as fetchPhoto
// downloads: past maxBytes it fails, and an interrupt descriptor that becomes
// readable ends it; no file is left but a fetched one.
Fetch copyLocalPhoto(const std::string& address, const LocalPhotos& photos, const std::string& target,
                     std::int64_t maxBytes, int interruptFd = -1);
