// lorvex with a naming route and a face detector of the tests' tree: each is
// registered in one line, then the program runs as lorvex does.
#include <string>

#include "common/detectors/detectors.hpp"
#include "recognizer/cli/lorvex_program.hpp"
#include "recognizer/routes/routes.hpp"
#include "tests/extensions/mirrored_haar/mirrored_haar.hpp"
#include "tests/extensions/pixel_mean_route/pixel_mean_route.hpp"

int main(int argc, char** argv) {
  registerNamingRoute(pixelMeanRouteEntry());
  registerFaceDetector(mirroredHaarDetector());
  return lorvexMain(argc, argv, LORVEX_DATA_DIR, "haarcascade_frontalface_alt.xml");
}
