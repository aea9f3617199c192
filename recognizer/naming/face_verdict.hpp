// One face's answer as every route gives it: the name, and what the route
// measured on the way (its votes or distances, the runner-up, the stranger
// rule's score and threshold), so that outputs report any route alike.
#pragma once

#include <optional>
#include <string>

struct FaceVerdict {
  std::string name = "none";
  int votes = 0;                // of the named person; of the most voted person for "none" (0 where a route does not vote)
  double nearestDistance = -1;  // -1 when the crop could not be measured
  int person = -1;              // the route's person: the named one, the nearest or most voted for "none"
  std::string voted = "none";   // the route's answer before any stranger rule
  std::string runnerUp = "";    // the next person after `person`; "" when there is none
  std::optional<double> score = std::nullopt;      // the stranger rule's value
  std::optional<double> threshold = std::nullopt;  // the rule's threshold, when a rule is on
};
