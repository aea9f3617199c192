// The embedding route, --features embedding: each face described by the face
// network's 128 numbers (recognizer/embedding/), cut as the network's own
// square of the frame before any marker is drawn (levelled by the eyes when
// faces are aligned), named after the nearest person mean; a face farther than
// the threshold from it is a stranger ("nearest-distance", 0.40 unless
// --reject says otherwise). A track is named as one face: the mean of its
// faces' embeddings. The frame workers share a network for every four of
// them (network_pool.hpp), all built over the weights loaded once. It trains
// from the network's squares of the training faces on every worker, alone
// unless --also-designed asks for the designed route too (and then alone where
// the set is too small for that); its section, embeddingRoute, follows the
// settings.
#pragma once

#include <memory>

#include "recognizer/naming/naming_route.hpp"
#include "recognizer/routes/embedding/embedding_model.hpp"

// The registry's entry: "embedding".
const RouteEntry& embeddingRouteEntry();

// The route over a trained embedding state.
std::shared_ptr<NamingRoute> embeddingRouteOf(const EmbeddingRoute& state);

// The embedding state of a recognizer named by this route, else null.
const EmbeddingRoute* embeddingStateOf(const TrainedRecognizer& recognizer);
