// Writes the pictures the network face detector is checked on as PNGs into the
// directory given first, from the ORL photos of the face datasets directory
// given second. The reference run (detector_reference.cjs) reads these files.
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/detector_pictures.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_detector_pictures OUT_DIR DATA_DIR\n");
    return 2;
  }
  std::vector<DetectorPicture> pictures = detectorPictures(argv[2]);
  if (pictures.empty()) {
    std::fprintf(stderr, "make_detector_pictures: %s/att_faces: the ORL photos cannot be read\n", argv[2]);
    return 1;
  }
  std::filesystem::create_directories(argv[1]);
  for (const DetectorPicture& picture : pictures) cv::imwrite(std::string(argv[1]) + "/" + picture.name, picture.bgr);
  return 0;
}
