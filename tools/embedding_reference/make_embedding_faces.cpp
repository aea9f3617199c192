// Writes the faces that the embedding network is checked on as 150 x 150 PNGs
// into the directory given first: synthetic_<name>.png for the first two demo
// people, and orl_s<N>_<K>.png for each ORL photo att_faces/sN/K.pgm named after
// it (read from the face datasets directory given second). The reference run
// (embedding_reference.cjs) reads these files.
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/embedding_faces.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_embedding_faces OUT_DIR [DATA_DIR sN/K ...]\n");
    return 2;
  }
  std::string out = argv[1];
  std::filesystem::create_directories(out);
  for (size_t person = 0; person < 2; person++) {
    cv::imwrite(out + "/synthetic_" + demoPeople()[person].name + ".png", syntheticEmbeddingFace(person));
  }
  for (int i = 3; i < argc; i++) {
    std::string photo = argv[i];  // sN/K
    cv::Mat face = orlEmbeddingFace(std::string(argv[2]) + "/att_faces/" + photo + ".pgm");
    if (face.empty()) {
      std::fprintf(stderr, "make_embedding_faces: %s/att_faces/%s.pgm: cannot be read\n", argv[2], photo.c_str());
      return 1;
    }
    std::string name = photo;
    name[name.find('/')] = '_';
    cv::imwrite(out + "/orl_" + name + ".png", face);
  }
  return 0;
}
