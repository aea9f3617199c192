#include "harvester/photos/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/csv_field.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

namespace {

std::string number(double value) {
  char text[32];
  // Ten significant digits keep the text well inside the buffer, exponent included;
  // 33.333333333333 is written as 33.33333333.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

// The order and number of fields must match kManifestHeader and the nine fields readManifest
// insists on.
std::string manifestLine(const ManifestRow& row) {
  return csvField(row.file) + "," + csvField(row.name) + "," + csvField(row.address) + "," + number(row.tagX) + "," +
         number(row.tagY) + "," + std::to_string(row.face.x) + "," + std::to_string(row.face.y) + "," +
         std::to_string(row.face.width) + "," + std::to_string(row.face.height) + "\n";
}

ManifestWriter::~ManifestWriter() {
  if (fd >= 0) close(fd);
}

std::string ManifestWriter::open(const std::string& path) {
  filePath = path;
  std::string shown = printableText(path);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; O_APPEND
  // sends each write to the file's current end.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return "Error: cannot open the manifest " + shown + ": " + std::strerror(errno);
  struct stat info {};
  // The type is asked of the open descriptor, not the path, so the answer concerns the very file
  // that will be written.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    fd = -1;
    return "Error: the manifest " + shown + " is not a regular file";
  }
  // F_SETFL replaces the status flags as a whole, so O_APPEND has to be named again or it would be
  // lost.
  fcntl(fd, F_SETFL, O_APPEND);  // O_NONBLOCK only kept a pipe's open from waiting
  std::string header = std::string(kManifestHeader) + "\n";
  if (info.st_size == 0 && !writeAll(fd, header.data(), header.size())) {
    return "Error: cannot write the manifest " + shown + ": " + std::strerror(errno);
  }
  return "";
}

bool ManifestWriter::add(const ManifestRow& row) {
  std::string line = manifestLine(row);
  return fd >= 0 && writeAll(fd, line.data(), line.size());
}

std::vector<std::vector<std::string>> readCsv(const std::string& text, std::string& error) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // wasQuoted tells a field written as "" from no field at all, which matters when the text ends
  // right after it.
  bool quoted = false, wasQuoted = false;
  long line = 1, recordLine = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Line ends inside quotes belong to the field but still count, so later error lines stay
        // right.
        if (c == '\n') ++line;
        field += c;
      }
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      // A carriage return ends a record only together with the line feed after it; a lone one is
      // kept as field text.
      if (c == '\r') ++i;
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
      wasQuoted = false;
      // Remembers where the next record starts, since an unclosed quote is noticed only at the end
      // of the text, perhaps many lines later.
      recordLine = ++line;
    } else {
      field += c;
    }
  }
  if (quoted) {
    error = std::to_string(recordLine) + ": a quoted field is never closed";
    return records;
  }
  // Keeps a last record that has no line end. A blank line, by contrast, has already become a
  // record of one empty field, which readManifest refuses.
  if (!field.empty() || !record.empty() || wasQuoted) {
    record.push_back(field);
    records.push_back(record);
  }
  return records;
}

std::map<std::string, std::string> readManifest(const std::string& path, std::string& error) {
  std::map<std::string, std::string> names;
  std::string shown = printableText(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Error: cannot read the manifest " + shown;
    return names;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string csvError;
  std::vector<std::vector<std::string>> records = readCsv(text.str(), csvError);
  if (!csvError.empty()) {
    error = "Error: " + shown + ":" + csvError;
    return names;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::vector<std::string>& record = records[i];
    if (i == 0 && !record.empty() && record[0] == "file") continue;  // the header
    if (record.size() != 9) {
      error = "Error: " + shown + ": record " + std::to_string(i + 1) + " has " + std::to_string(record.size()) +
              " fields, not 9 (" + kManifestHeader + ")";
      return names;
    }
    const std::string file = csvFieldRead(record[0]), name = csvFieldRead(record[1]);
    auto [at, added] = names.emplace(file, name);
    if (!added && at->second != name) {
      error = "Error: " + shown + ": record " + std::to_string(i + 1) + " names " + printableText(file) +
              " \"" + printableText(name) + "\", an earlier one \"" + printableText(at->second) + "\"";
      return names;
    }
  }
  return names;
}

std::string facesPerPerson(const std::map<std::string, int>& faces) {
  std::string lines;
  for (const auto& [name, count] : faces) {
    lines += printableText(name) + ": " + std::to_string(count) + (count == 1 ? " face" : " faces");
    // Nine faces get the remark, ten do not.
    if (count < kFacesToTrain) {
      lines += ", too few to train (the recognizer's 10-fold search needs at least " + std::to_string(kFacesToTrain) +
               ")";
    }
    lines += "\n";
  }
  if (faces.size() < 2) lines += "Too few people to train: " + std::to_string(faces.size()) + " of at least 2\n";
  return lines;
}
