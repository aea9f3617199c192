// The shared group photos, their annotated faces (faces.csv) and the Haar
// detections measured on them with the recognizer's settings
// (haar_detections.csv), for the tests and benches of both programs.
//
// groupPhotoFaceRows, groupPhotoDetectionRows: one vector of fields per row,
// split at commas, in file order, the header row left out; empty when the file
// cannot be read. Callers check the field count they rely on.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kGroupPhotosDir = std::string(LORVEX_SHARED_DATA_DIR) + "/group_photos";

inline std::vector<std::vector<std::string>> groupPhotoCsvRows(const std::string& csvName) {
  std::ifstream csv(kGroupPhotosDir + "/" + csvName);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

inline std::vector<std::vector<std::string>> groupPhotoFaceRows() { return groupPhotoCsvRows("faces.csv"); }

// file, det, x, y, width, height, matches_annotated_face
inline std::vector<std::vector<std::string>> groupPhotoDetectionRows() {
  return groupPhotoCsvRows("haar_detections.csv");
}
