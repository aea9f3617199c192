// --reject as a run asks for it: off, auto or a threshold T, or not given (a
// route's own default after training, a loaded model's own rule). Each route
// turns it into its stranger rule (naming_route.hpp).
#pragma once

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

struct RejectRequest {
  bool given = false;      // --reject was given
  bool automatic = false;  // auto: the threshold from the training faces alone
  bool off = true;         // off: no face is refused
  double threshold = std::numeric_limits<double>::infinity();  // T, when neither
  bool trained = false;    // the route was trained in this run, else loaded from `model`
  std::string model;       // the model file it was loaded from, for the error lines
};

// "off", "auto" or a non-negative threshold; "" or the error line. `request`
// keeps its `trained` and `model`.
inline std::string parseRejectRequest(const std::string& value, RejectRequest& request) {
  request.given = true;
  request.automatic = false;
  request.off = true;
  request.threshold = std::numeric_limits<double>::infinity();
  if (value == "off") return "";
  if (value == "auto") {
    request.automatic = true;
    request.off = false;
    return "";
  }
  char* end = nullptr;
  double t = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(t) || t < 0) {
    return "Error: --reject expects auto, off or a non-negative threshold, found \"" + value + "\"";
  }
  request.off = false;
  request.threshold = t;
  return "";
}
