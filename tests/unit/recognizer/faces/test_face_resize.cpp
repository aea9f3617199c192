// --resize: faces brought to 40 x 40 by pixel area instead of bicubically, in
// both cuts.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "recognizer/faces/face_cut.hpp"

namespace {

cv::Mat noisyPicture() {
  cv::Mat img(300, 400, CV_8UC3);
  cv::RNG(3).fill(img, cv::RNG::UNIFORM, 0, 256);
  return img;
}

bool same(const cv::Mat& a, const cv::Mat& b) { return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0; }

}  // namespace

TEST(FaceResize, EachCutBringsTheFaceDownWithItsInterpolation) {
  const std::vector<cv::Rect> faces = {{20, 30, 150, 150}, {200, 60, 97, 97}};
  for (FaceCut cut : {FaceCut::clean, FaceCut::marked}) {
    for (FaceResize resize : {FaceResize::cubic, FaceResize::area}) {
      cv::Mat picture = noisyPicture(), marked = noisyPicture();
      std::vector<cv::Mat> crops = cutFaces(picture, faces, cut, resize);
      // What the crop is cut from: the picture as it was, or with the circles drawn first.
      cv::Mat source = marked.clone();
      markAndCrop(marked, faces);
      if (cut == FaceCut::marked) source = marked;
      const int interpolation = resize == FaceResize::area ? cv::INTER_AREA : cv::INTER_CUBIC;
      ASSERT_EQ(crops.size(), faces.size());
      for (size_t i = 0; i < faces.size(); i++) {
        cv::Mat expected;
        cv::resize(source(faces[i]), expected, cv::Size(40, 40), 0, 0, interpolation);
        EXPECT_TRUE(same(crops[i], expected)) << faceCutName(cut) << " " << faceResizeName(resize) << " face " << i;
      }
      EXPECT_TRUE(same(picture, marked));  // the circles are on the picture either way
    }
  }
  // The default is the designed cubic cut.
  cv::Mat a = noisyPicture(), b = noisyPicture();
  EXPECT_TRUE(same(cutFaces(a, faces, FaceCut::clean)[0], cutFaces(b, faces, FaceCut::clean, FaceResize::cubic)[0]));
  FaceResize parsed = FaceResize::cubic;
  EXPECT_TRUE(parseFaceResize("area", parsed));
  EXPECT_EQ(parsed, FaceResize::area);
  EXPECT_FALSE(parseFaceResize("Area", parsed));
  EXPECT_EQ(parsed, FaceResize::area);
}

