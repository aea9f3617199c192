/*
 * Reads labelled face images into an ImageSet and tests whether their numbers suit the projection.
 * readTrainingList passes a lambda to forEachListImage, which splits each line and loads its
 * image; the lambda checks label, image and pixel count in that order before adding the sample.
 * Errors travel as strings, empty meaning success, and the first one ends the reading with the
 * earlier samples still in the set. checkSetLimits is a separate step for the filled set.
 */
#include "recognizer/core/training_list.hpp"

#include <filesystem>
#include <system_error>

TrainingLine splitTrainingLine(const std::string& line) {
  TrainingLine fields;
  size_t firstSpace = line.find(' ');
  if (firstSpace == std::string::npos) {
    fields.label = line;
    return fields;
  }
  fields.hasSpace = true;
  fields.label = line.substr(0, firstSpace);
  // The search starts right after the first space, so two spaces in a row give an empty path,
  // which forEachListImage reports as an unreadable image. "anna a.png extra" gives "anna" and
  // "a.png".
  size_t nextSpace = line.find(' ', firstSpace + 1);
  size_t end = nextSpace == std::string::npos ? line.size() : nextSpace;
  fields.faceSrcFile = line.substr(firstSpace + 1, end - firstSpace - 1);
  return fields;
}

bool isOtherThanRegularFile(const std::string& path) {
  std::error_code failed;
  std::filesystem::file_status status = std::filesystem::status(path, failed);
  // A missing path or a failed lookup answers false, which leaves it to the image reader to
  // report.
  return !failed && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

std::string sizeText(const cv::Size& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

TrainingImageCheck exactImageSize(cv::Size size, const std::string& why) {
  // Both values are captured by copy because the returned check outlives this call.
  return [size, why](const cv::Mat& image) {
    if (image.size() == size) return std::string();
    return "is " + sizeText(image.size()) + ", training faces must be " + sizeText(size) + " (" + why + ")";
  };
}

TrainingImageCheck pixelCountAtMost(long long maxPixels) {
  return [maxPixels](const cv::Mat& image) {
    // Widened before multiplying: 50000 x 50000 pixels would overflow an int.
    long long pixels = static_cast<long long>(image.rows) * image.cols;
    if (pixels <= maxPixels) return std::string();
    return "is " + sizeText(image.size()) + ", " + std::to_string(pixels) + " pixels; at most " +
           std::to_string(maxPixels) + " are accepted (training needs pixels x pixels matrices)";
  };
}


std::string readTrainingList(std::istream& labeledFacesFile, const std::string& listName, ImageSet& trainingSet,
                             const TrainingImageCheck& check, cv::Size* faceSize, const TrainingLabelCheck& labelCheck) {
  long long expectedPixels = -1;
  std::string firstImage;
  std::string error = forEachListImage(
      labeledFacesFile, listName, [&](const std::string& where, const TrainingLine& fields, const cv::Mat& image) {
        std::string badLabel = labelCheck ? labelCheck(fields.label) : std::string();
        if (!badLabel.empty()) return where + "label \"" + labelShown(fields.label) + "\" " + badLabel;
        std::string refused = check ? check(image) : std::string();
        if (!refused.empty()) return where + "image \"" + fields.faceSrcFile + "\" " + refused;
        long long pixels = static_cast<long long>(image.rows) * image.cols;
        // The first accepted image sets the count for the rest. Only the count is compared, so 50
        // x 40 passes after 40 x 50, while faceSize keeps the first shape.
        if (expectedPixels < 0) {
          expectedPixels = pixels;
          firstImage = fields.faceSrcFile;
          if (faceSize) *faceSize = image.size();
        } else if (pixels != expectedPixels) {
          return where + "image \"" + fields.faceSrcFile + "\" has " + std::to_string(pixels) +
                 " pixels, expected " + std::to_string(expectedPixels) + " like \"" + firstImage + "\"";
        }
        trainingSet.addInstance(fields.label, fields.faceSrcFile);
        return std::string();
      });
  if (!error.empty()) return error;
  if (trainingSet.nSamples == 0) return "Error: " + listName + ": no training samples";
  return "";
}

std::string checkSetLimits(const ImageSet& trainingSet) {
  const int c = trainingSet.nClasses;
  const int n = trainingSet.nSamples;
  // Samples are columns, so the first one's row count is d; each class must hold at least one
  // sample.
  const long long d = trainingSet.imageClasses.empty() ? 0 : trainingSet.imageClasses[0].samples[0].rows;
  std::string found = "found " + std::to_string(n) + (n == 1 ? " image of " : " images of ") +
                      std::to_string(c) + (c == 1 ? " person" : " people");
  if (c < 2) return "Error: the training set needs at least 2 people, " + found;
  // Three people need 5 images: N - c = 2 then leaves room for the c - 1 = 2 columns of Wfld.
  if (n < 2 * c - 1) {
    return "Error: the training set needs at least 2c - 1 = " + std::to_string(2 * c - 1) +
           " images for " + std::to_string(c) + " people, " + found;
  }
  // Wpca has N - c orthonormal columns of length d, and there can be no more than d of those.
  if (n - c > d) {
    return "Error: the training set needs images minus people <= " + std::to_string(d) +
           " (the pixel count), " + found;
  }
  return "";
}
