/*
 * Keeps one process-wide list of pointers to detector entries. Lookup, registration and the name
 * listing go through that same list, so a newly registered entry is found and named like the
 * built-in ones.
 */
#include "common/detectors/detectors.hpp"

#include "common/detectors/dnn/dnn.hpp"
#include "common/detectors/haar/haar.hpp"
#include "common/detectors/union_detector.hpp"

namespace {

std::vector<const DetectorEntry*>& registry() {
  // Built on the first call, so the entries exist whatever order the program's statics start in.
  static std::vector<const DetectorEntry*> entries = {
      &haarDetector(),
      &haarClaheDetector(),
      &dnnDetector(),
      &unionDetector(),
  };
  return entries;
}

}  // namespace

const std::vector<const DetectorEntry*>& faceDetectors() { return registry(); }

const DetectorEntry& designedDetector() { return haarDetector(); }

const DetectorEntry* findFaceDetector(const std::string& name) {
  for (const DetectorEntry* entry : registry()) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

bool registerFaceDetector(const DetectorEntry& entry) {
  if (findFaceDetector(entry.name)) return false;
  registry().push_back(&entry);
  return true;
}

std::string faceDetectorNames(const std::string& last) {
  std::string names;
  const std::vector<const DetectorEntry*>& entries = registry();
  for (size_t i = 0; i < entries.size(); i++) {
    // With " or " as `last`, three names read "a, b or c"; a single name gets no separator.
    if (i > 0) names += i + 1 == entries.size() ? last : ", ";
    names += entries[i]->name;
  }
  return names;
}
