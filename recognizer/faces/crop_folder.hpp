// The folder of training faces that --save-crops writes: DIR/PERSON/PHOTO.png,
// one folder a person, one PNG a face, and nothing else.
//
// Ensures: the folder is written whole under a hidden temporary name beside
// DIR (".DIR.tmp-XXXXXX") and only then takes the name DIR, so no half folder
// ever has that name. Without `replace` DIR must be free. With it, DIR must be
// such a folder of faces (no link anywhere in it, not a link itself): it is
// renamed aside, looked at again there, the new folder renamed in, and only
// then the old one removed, entry by entry through the folders opened, never
// following a link, each file checked before it goes. Anything else under DIR
// is refused and left as it is.
#pragma once

#include <string>

#include "recognizer/faces/photo_folder.hpp"

// "" when `dir` is a folder of faces as saveFaceCrops writes them (an empty
// folder too); else why not, for a message ("it is a symbolic link", "it holds
// notes.txt, which is not a person's folder", ...).
std::string notACropFolder(const std::string& dir);

// "" when saveFaceCrops may write `dir`: a free name, or with `replace` a
// folder of faces; else the error line (naming --force where it would replace
// what is there).
std::string checkCropFolderName(const std::string& dir, bool replace);

// Writes each face as cut to DIR/LABEL/PHOTO.png as above. "" or an error line;
// a label that cannot name a folder (empty, "." or "..", or holding a "/") is
// one, before anything is written.
std::string saveFaceCrops(const std::string& dir, const PhotoFolder& folder, bool replace = false);
