/*
 * Predicts from face counts alone which people would leave a fold of the parameter search with one
 * person only. Each person is measured against the largest other person, and those below the
 * resulting minimum get an error line.
 */
#include "recognizer/routes/designed/faces_needed.hpp"

#include "common/printable_text.hpp"

std::vector<PersonFaces> peopleOf(const ImageSet& set) {
  std::vector<PersonFaces> people;
  for (const ImageClass& imageClass : set.imageClasses) people.push_back({imageClass.className, imageClass.numSamples});
  return people;
}

int facesNeededForFolds(int largestOther) {
  // Adding a face can also enlarge the fold, so the count is raised step by step. With
  // largestOther 20, 2 faces give (2 + 20 + 5) / 10 = 2 held out, which could be both; 3 still
  // give 2, so 3 is enough.
  int needed = 1;
  while (needed <= (needed + largestOther + kSearchFolds / 2) / kSearchFolds) needed++;
  return needed;
}

namespace {

std::string facesText(int count) { return std::to_string(count) + (count == 1 ? " face" : " faces"); }

}  // namespace

std::vector<std::string> tooFewFacesLines(const std::vector<PersonFaces>& people) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < people.size(); i++) {
    // For a single person this starts at 1, past the end; the loop never reads it, since k equals
    // i.
    size_t largest = i == 0 ? 1 : 0;
    for (size_t k = 0; k < people.size(); k++) {
      if (k != i && people[k].faces > people[largest].faces) largest = k;
    }
    if (largest >= people.size()) break;  // a single person: the set's own limits say so
    int needed = facesNeededForFolds(people[largest].faces);
    if (people[i].faces >= needed) continue;
    lines.push_back("error: " + printableText(people[i].label) + " has " + facesText(people[i].faces) +
                    "; the pairwise machines' " + std::to_string(kSearchFolds) + "-fold search needs at least " +
                    std::to_string(needed) + " (next to " + printableText(people[largest].label) + "'s " +
                    std::to_string(people[largest].faces) + ")");
  }
  return lines;
}
