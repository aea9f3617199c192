// The lbp-hog route (--features lbp-hog): the texture and edge descriptor of a
// face (face_descriptor), the regularised LDA projection and nearest person
// mean it names by, with its stranger threshold from held-out training faces
// (descriptor_route, descriptor_model), relit copies of the training faces
// (relit_faces), and the route as the registry lists it (lbp_hog_route).
// Built on the core and the naming room.
#pragma once

#include "recognizer/routes/lbp_hog/descriptor_model.hpp"
#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/routes/lbp_hog/lbp_hog_route.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"
