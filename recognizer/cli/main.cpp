// lorvex: learns the people of a labelled list of 40 x 40 face images and names
// the faces it finds in a video. Without arguments it runs on the inputs fixed
// when it was built; lorvex --help lists the options.
#include <string>

#include "recognizer/cli/lorvex_program.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

int main(int argc, char** argv) { return lorvexMain(argc, argv, LORVEX_DATA_DIR, cascadeName); }
