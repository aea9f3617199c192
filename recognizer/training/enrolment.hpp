// People added to a loaded model without the other people's faces
// (--add-person, --name-stranger), as a face recognizer's update does: each
// person's photos are cut as the model cut its own (its detector, its
// alignment), or a stranger's tracked faces are taken from a result folder's
// gallery, and the route takes them (NamingRoute::enrolled). Everyone else is
// named as before: their faces and means are the model's own, and so is the
// stranger rule. The new model names by its route alone: the designed
// projection and machines learnt every person against every other and
// cannot take a person without training again, so they are left out of it
// (settings.designedRoute untrained), which a run on a saved model never used
// to name with a route of its own.
//
// Ensures: "" with `recognizer` holding the new route, or one error line (a
// folder without photos, a label lorvex cannot keep, a stranger the gallery
// does not hold, a gallery of other looks, a route that cannot take people)
// with `recognizer` as it was.
#pragma once

#include <string>

#include "recognizer/naming/trained_recognizer.hpp"
#include "recognizer/training/training_run.hpp"

std::string enrolPeople(const TrainingRequest& request, TrainedRecognizer& recognizer);
