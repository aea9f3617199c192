/*
 * Lays a trained recognizer out as the keyed text that the model reader takes back. One function
 * fixes the order of the keys for both entry points, so they differ only in format, flags and
 * version. The text is built wholly in memory, and a FileStorage exception is returned as an error
 * before writeModelText is called.
 */
#include "recognizer/model_file/model_writer.hpp"

#include <cctype>
#include <string>

#include <opencv2/core.hpp>

#include "recognizer/model_fields/storage_fields.hpp"
#include "recognizer/model_file/model_bytes.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/model_file/model_layout.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/routes/routes.hpp"

namespace {

void writeSetting(cv::FileStorage& fs, const std::string& key, const std::string& value) {
  writeText(fs, key, value);
}

void writeSetting(cv::FileStorage& fs, const std::string& key, double value) { cv::write(fs, key, value); }

void writeModel(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version) {
  const bool designed = recognizer.settings.designedRoute != "untrained";
  writeText(fs, "format", kModelFormat);
  cv::write(fs, "version", version);
  cv::write(fs, "faceWidth", recognizer.faceSize.width);
  cv::write(fs, "faceHeight", recognizer.faceSize.height);
  writeTexts(fs, "labels", namedPeople(recognizer));
  // Left out when the designed route is untrained; the reader then does not look for it either.
  if (designed) writeDesignedPart(fs, recognizer, version);
  fs << "settings" << "{";
  forEachSetting(recognizer.settings, [&fs](const char* key, const auto& value) { writeSetting(fs, key, value); });
  forEachNoteSetting(recognizer.settings, [&fs](const char* key, const auto& value, const auto& otherwise) {
    // A note equal to its fallback is left out, as the reader keeps the default for an absent key.
    if (value != otherwise) writeSetting(fs, key, value);
  });
  fs << "}";
  if (recognizer.route) recognizer.route->write(fs);
  // Must stay last: the reader takes a missing end marker as a file cut short.
  writeText(fs, "end", kModelFormat);
}

}  // namespace

std::string modelText(const TrainedRecognizer& recognizer) {
  cv::FileStorage fs(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::BASE64);
  writeModel(fs, recognizer, kModelVersion);
  return fs.releaseAndGetString();
}

// Written in memory and then by writeModelText, which reports a failed write.
std::string writeModelFile(const std::string& path, const TrainedRecognizer& recognizer, int version) {
  std::string ending = formatEnding(path);
  // Drops the three characters of the compression suffix: .XML.gz becomes .XML, then .xml below.
  // Endings other than .xml and .json give YAML.
  if (isCompressedName(ending)) ending.resize(ending.size() - 3);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text;
  try {
    // Version 1 goes without the BASE64 flag, so its matrices are written as plain numbers.
    const int flags = cv::FileStorage::WRITE | cv::FileStorage::MEMORY | (version == 1 ? 0 : cv::FileStorage::BASE64);
    cv::FileStorage fs(ending == ".xml" || ending == ".json" ? ending : ".yml", flags);
    if (!fs.isOpened()) return "cannot be opened for writing";
    writeModel(fs, recognizer, version);
    text = fs.releaseAndGetString();
  } catch (const cv::Exception& e) {
    return e.err;
  }
  return writeModelText(path, text);
}
