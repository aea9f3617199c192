// Faces: how a face is cut from the picture it was found in, the same way for
// training and for naming. The 40 x 40 crop, marked or clean, bicubic or by
// area, or aligned by the eyes (face_cut); the network's square of a face,
// levelled by the eyes when faces are aligned (embedding_faces); training faces
// from a folder of photos, one folder a person, or a harvest (photo_folder),
// and the folder they are saved to for a look (crop_folder);
// and the images of a training list kept as read, for a route that wants more
// than its grey samples (kept_list_images). Built on the core, the embedding
// network's cut, the alignment and the face detector; knows nothing of naming.
#pragma once

#include "recognizer/faces/crop_folder.hpp"
#include "recognizer/faces/embedding_faces.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/faces/kept_list_images.hpp"
#include "recognizer/faces/photo_folder.hpp"
