// The shared group photos and their annotated faces (faces.csv in the same
// folder), for the harvester's tests and bench.
//
// groupPhotoFaceRows: one vector of fields per row, split at commas, in file
// order, the header row left out; empty when the file cannot be read. Callers
// check the field count they rely on.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kGroupPhotosDir = std::string(LORVEX_SHARED_DATA_DIR) + "/group_photos";

inline std::vector<std::vector<std::string>> groupPhotoFaceRows() {
  std::ifstream csv(kGroupPhotosDir + "/faces.csv");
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
