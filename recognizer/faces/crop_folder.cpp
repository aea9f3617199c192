#include "recognizer/faces/crop_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

namespace fs = std::filesystem;

namespace {

// A folder opened by its descriptor, closed when it goes.
struct OpenFolder {
  int fd = -1;
  explicit OpenFolder(int fd) : fd(fd) {}
  ~OpenFolder() {
    if (fd >= 0) close(fd);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
};

// Never through a link, in the last step either.
int openFolderAt(int at, const std::string& name) {
  return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string reason() { return std::strerror(errno); }

// The names in an open folder, "." and ".." left out; false (errno set) when it cannot be listed.
bool namesIn(int fd, std::vector<std::string>& names) {
  int listed = dup(fd);  // closedir closes the descriptor it was given
  if (listed < 0) return false;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    close(listed);
    return false;
  }
  rewinddir(dir);
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  int failed = errno;
  closedir(dir);
  errno = failed;
  return failed == 0;
}

bool isFaceName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

enum class Kind { link, folder, file, other, unknown };

Kind kindAt(int at, const std::string& name) {
  struct stat info {};
  if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::unknown;
  if (S_ISLNK(info.st_mode)) return Kind::link;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

// Why the open folder is not one of faces, or ""; with `remove`, each face and
// each person's folder is removed once it is seen to be one.
std::string walkCropFolder(int fd, bool remove) {
  std::vector<std::string> people;
  if (!namesIn(fd, people)) return "it cannot be listed: " + reason();
  for (const std::string& person : people) {
    Kind kind = kindAt(fd, person);
    if (kind == Kind::link) return "it holds a link, " + person;
    if (kind != Kind::folder) return "it holds " + person + ", which is not a person's folder";
    OpenFolder personFolder(openFolderAt(fd, person));
    if (personFolder.fd < 0) return "its folder " + person + " cannot be opened: " + reason();
    std::vector<std::string> faces;
    if (!namesIn(personFolder.fd, faces)) return "its folder " + person + " cannot be listed: " + reason();
    for (const std::string& face : faces) {
      if (kindAt(personFolder.fd, face) != Kind::file || !isFaceName(face)) {
        return "it holds " + person + "/" + face + ", which is not a face lorvex wrote";
      }
      // unlinkat never follows a link: were the face swapped for one since, the link goes, not its target.
      if (remove && unlinkat(personFolder.fd, face.c_str(), 0) != 0) return person + "/" + face + ": " + reason();
    }
    if (remove && unlinkat(fd, person.c_str(), AT_REMOVEDIR) != 0) return person + ": " + reason();
  }
  return "";
}

// Removes a folder of faces entry by entry; "" or why it stopped (the rest is left).
std::string removeCropFolder(const std::string& dir) {
  OpenFolder folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) return reason();
  std::string stopped = walkCropFolder(folder.fd, true);
  if (!stopped.empty()) return stopped;
  return rmdir(dir.c_str()) == 0 ? "" : reason();
}

// Renames `from` to `to` only when nothing has that name; false with errno set (EEXIST when taken).
bool renameAsNew(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (nameIsTaken(to)) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// A new empty folder beside `target` named ".BASE.KIND-XXXXXX", with the mode
// mkdir gives; "" (errno set) when none can be made.
std::string folderBeside(const std::string& parent, const std::string& base, const std::string& kind) {
  std::string pattern = parent + "." + base + "." + kind + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return "";
  mode_t mask = umask(0);
  umask(mask);
  chmod(name.data(), 0777 & ~mask);
  return name.data();
}

bool namesAFolder(const std::string& label) {
  return !label.empty() && label != "." && label != ".." && label.find('/') == std::string::npos;
}

// The faces into the new folder `into`; messages name them where they are to end up, under `shown`.
std::string writeFaces(const std::string& into, const std::string& shown, const PhotoFolder& folder) {
  std::string lastLabel;
  for (const PhotoFace& face : folder.faces) {
    const std::string personDir = into + "/" + face.label;
    if (face.label != lastLabel && mkdir(personDir.c_str(), 0777) != 0) {
      return "Error: cannot make the folder " + printableText(shown + "/" + face.label) + ": " + reason();
    }
    lastLabel = face.label;
    const std::string photo = "/" + face.label + "/" + fs::path(face.source).filename().string() + ".png";
    std::vector<unsigned char> png;
    if (!cv::imencode(".png", face.face, png) || !writeNewFileAtomically(into + photo, std::string(png.begin(), png.end()))) {
      return "Error: cannot write " + printableText(shown + photo) + ": " + reason();
    }
  }
  return "";
}

// The old folder `target` renamed aside, checked there, the new one `fresh`
// renamed in its place, then the old removed. On a failure before the swap the
// old goes back and the new is removed.
std::string swapCropFolder(const std::string& fresh, const std::string& target, const std::string& parent,
                           const std::string& base, const std::string& shown) {
  std::string aside = folderBeside(parent, base, "old");
  if (aside.empty()) return "Error: cannot make a folder beside " + shown + ": " + reason();
  // Over the empty folder just made: a folder takes its place, anything else is refused.
  if (std::rename(target.c_str(), aside.c_str()) != 0) {
    std::string error = "Error: cannot move " + shown + " aside to replace it: " + reason();
    rmdir(aside.c_str());
    return error;
  }
  std::string problem = notACropFolder(aside);
  if (problem.empty() && renameAsNew(fresh, target)) {
    std::string left = removeCropFolder(aside);
    if (left.empty()) return "";
    return "Error: the faces " + shown + " held before are left in " + printableText(aside) + ": " + printableText(left);
  }
  std::string error = problem.empty() ? "Error: cannot put the new faces in place of " + shown + ": " + reason()
                                      : "Error: " + shown + " is not a folder of training faces lorvex wrote (" +
                                            printableText(problem) + "); --force replaces only such a folder (PERSON/PHOTO.png)";
  if (!renameAsNew(aside, target)) error += "; the folder that was there is now " + printableText(aside);
  return error;
}

}  // namespace

std::string notACropFolder(const std::string& dir) {
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return "it cannot be looked at: " + reason();
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  OpenFolder folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) return "it cannot be opened: " + reason();
  return walkCropFolder(folder.fd, false);
}

std::string checkCropFolderName(const std::string& dir, bool replace) {
  if (!nameIsTaken(dir)) return "";
  const std::string shown = printableText(dir);
  std::string notFaces = notACropFolder(dir);
  if (notFaces.empty()) return replace ? "" : replaceableNameLine(shown);
  if (!replace) return "Error: " + shown + " exists already; the training faces are written only into a new folder";
  return "Error: " + shown + " is not a folder of training faces lorvex wrote (" + printableText(notFaces) +
         "); --force replaces only such a folder (PERSON/PHOTO.png)";
}

std::string saveFaceCrops(const std::string& dir, const PhotoFolder& folder, bool replace) {
  const std::string shown = printableText(dir);
  std::string taken = checkCropFolderName(dir, replace);
  if (!taken.empty()) return taken;
  for (const PhotoFace& face : folder.faces) {
    if (!namesAFolder(face.label)) {
      return "Error: the person " + printableText(face.label) + " cannot name a folder of " + shown +
             " (--save-crops writes a folder a person)";
    }
  }
  std::string target = dir;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  std::string::size_type slash = target.rfind('/');
  std::string parent = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    return "Error: --save-crops names the folder to write the training faces into, found " + shown;
  }
  std::string fresh = folderBeside(parent, base, "tmp");
  if (fresh.empty()) return "Error: cannot make a folder beside " + shown + " for the training faces: " + reason();
  std::string error = writeFaces(fresh, target, folder);
  if (error.empty()) {
    if (replace && nameIsTaken(target)) {
      error = swapCropFolder(fresh, target, parent, base, shown);
    } else if (!renameAsNew(fresh, target)) {
      error = errno == EEXIST ? "Error: " + shown + " appeared while the training faces were written; it is kept as it is"
                              : "Error: cannot make the folder " + shown + " for the training faces: " + reason();
    }
  }
  if (!error.empty() && nameIsTaken(fresh)) removeCropFolder(fresh);
  return error;
}
