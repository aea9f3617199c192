// The harvest's manifest (`tessaly --manifest FILE`): one CSV row (RFC 4180
// quoting) per crop written, appended and flushed as the crop is written, so an
// interrupted run keeps a row for every crop it left:
//   file,name,address,tag_x,tag_y,face_x,face_y,face_width,face_height
// `name` is the tag's name exactly as filed (it may end in digits, which the
// crop's file name cannot tell), the tag in percent of the photo, the face in
// pixels of the photo. A new or empty file gets the header line first; runs
// after it append. Text fields that a spreadsheet would run as a formula start
// with an apostrophe (common/csv_field.hpp), which readManifest, and lorvex's
// reading of a harvest, take off: the labels read back exactly. A tag holding
// control bytes gets no row (harvest.cpp says so in a line). readManifest gives
// tessaly-list the labels back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct ManifestRow {
  std::string file, name, address;
  double tagX = 0, tagY = 0;
  cv::Rect face;
};

inline const char* const kManifestHeader = "file,name,address,tag_x,tag_y,face_x,face_y,face_width,face_height";

std::string manifestLine(const ManifestRow& row);

// Appends rows to a manifest file; never through a link, never into anything but
// a regular file.
class ManifestWriter {
 public:
  ManifestWriter() = default;
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;
  ~ManifestWriter();

  // "" when open, else an error line without its newline.
  std::string open(const std::string& path);
  // false (errno set) when the row could not be written whole.
  bool add(const ManifestRow& row);
  const std::string& path() const { return filePath; }

 private:
  int fd = -1;
  std::string filePath;
};

// The CSV records of `text`: fields split at commas, quoted fields unquoted.
// `error` names the line of a quote left open.
std::vector<std::vector<std::string>> readCsv(const std::string& text, std::string& error);

// The crops of a manifest: file name -> tag name. "" in `error`, else one line
// naming the manifest (and line).
std::map<std::string, std::string> readManifest(const std::string& path, std::string& error);

// One line per person, in name order: faces and, below `kFacesToTrain`, that
// the person has too few to be trained.
constexpr int kFacesToTrain = 10;
std::string facesPerPerson(const std::map<std::string, int>& faces);
