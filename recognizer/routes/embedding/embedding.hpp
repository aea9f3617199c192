// The embedding route (--features embedding): person means of the face
// network's 128 numbers, the threshold --reject auto finds from the training
// faces alone, and the pairwise vote lorvex-eval measures beside them
// (embedding_route, embedding_model), and the route as the registry lists it
// (embedding_naming). Built on the network room and the naming room.
#pragma once

#include "recognizer/routes/embedding/embedding_model.hpp"
#include "recognizer/routes/embedding/embedding_naming.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
