#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/naming/lighting.hpp"
#include "recognizer/eval/peer_recognizers.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

// The peers learn from the set's own (lit) samples and answer its labels: with
// people added out of name order, each training face is named after its own
// person (both peers find it at distance 0), so no label index is mixed up.
TEST(PeerRecognizers, NameEveryTrainingFaceAfterItsOwnPerson) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("PeerRecognizers");
  for (Lighting lighting : {Lighting::none, Lighting::tanTriggs}) {
    SCOPED_TRACE(lightingName(lighting));
    ImageSet set("training");
    std::vector<std::pair<std::string, cv::Mat>> crops;
    for (int person : {7, 2, 5}) {
      for (int image = 1; image <= 3; image++) {
        cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(person) + "/" +
                                  std::to_string(image) + ".pgm");
        cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
        std::string label = "s" + std::to_string(person);
        std::string path = dir + "/" + label + "_" + std::to_string(image) + ".png";
        cv::imwrite(path, face);
        set.addInstance(label, path);
        crops.emplace_back(label, face);
      }
    }
    applyLighting(set, cv::Size(40, 40), lighting);
    PeerRecognizers peers(set, cv::Size(40, 40));
    EXPECT_EQ(peers.names, (std::vector<std::string>{"s7", "s2", "s5"}));
    for (const auto& [label, crop] : crops) {
      cv::Mat sample = litFaceSample(crop, lighting);
      EXPECT_EQ(peers.nameByLbph(sample), label);
      EXPECT_EQ(peers.nameByFisherface(sample), label);
    }
  }
}
