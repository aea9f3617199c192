// Photos whose address is a path or a file: URL: which addresses they are, the
// path each names below the listing's folder (never out of it), and the copy,
// bounded and ended by an interrupt as a download is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harvester/core/local_photo.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

// A `file:` address counts as local even when it names no usable path: `file:relative.jpg` is
// accepted here and refused with a reason by localPhotoPath in the next test. The scheme is
// matched whatever its case, while a path must begin with `/`, `./` or `../`, so `.hidden.jpg` and
// the empty address are not local.
TEST(LocalPhoto, PathsAndFileUrlsAreLocalEveryOtherAddressGoesToWget) {
  for (const char* local : {"/album/a.jpg", "./a.jpg", "../a.jpg", "file:///album/a.jpg", "FILE://localhost/a.jpg",
                            "file:relative.jpg"}) {
    EXPECT_TRUE(isLocalAddress(local)) << local;
  }
  // Without a scheme wget takes an address for a web host, as it always did.
  for (const char* download : {"http://127.0.0.1/a.jpg", "https://h/a.jpg", "photos/a.jpg", "127.0.0.1:8765/a.jpg",
                               "-O../owned.jpg", ".hidden.jpg", "ftp://h/a.jpg", ""}) {
    EXPECT_FALSE(isLocalAddress(download)) << download;
  }
}

// An empty return means the address was accepted and its path stands in parts; any other return is
// the reason shown to the user. Escapes are decoded before `..` is looked for, so `%2E%2E` is
// refused like the plain form, and a query or fragment on a `file:` URL is dropped from the path.
TEST(LocalPhoto, EachAddressNamesAPathBelowTheListingsFolderOrSaysWhyNot) {
  LocalPhotos photos;
  // Refusals quote this spelling, even when the address was compared with the resolved one too.
  photos.folder = "/home/u/album";
  // Folders are held as lists of names so that whole names are compared: `/home/u/albums/a.jpg`
  // shares a run of characters with `/home/u/album` but not its third name, and is refused.
  // `/data/album/a.jpg` matches the second list, which leaves `a.jpg`.
  photos.absolute = {{"home", "u", "album"}, {"data", "album"}};  // as written, and with its links resolved
  struct Case {
    std::string address;
    std::vector<std::string> parts;
    std::string why;
  } cases[] = {
      {"./photos/a.jpg", {"photos", "a.jpg"}, ""},
      {".//photos/./a.jpg", {"photos", "a.jpg"}, ""},
      {"/home/u/album/photos/a.jpg", {"photos", "a.jpg"}, ""},
      {"/data/album/a.jpg", {"a.jpg"}, ""},
      {"//home//u/album/a.jpg", {"a.jpg"}, ""},
      {"file:///home/u/album/My%20Photo%2a.jpg", {"My Photo*.jpg"}, ""},
      {"file://LocalHost/home/u/album/a.jpg?size=2#top", {"a.jpg"}, ""},
      {"file:/home/u/album/a.jpg", {"a.jpg"}, ""},
      {"../a.jpg", {}, "it names .., which could lead out of the listing's folder"},
      {"./photos/../../a.jpg", {}, "it names .., which could lead out of the listing's folder"},
      {"/home/u/album/../secret.jpg", {}, "it names .., which could lead out of the listing's folder"},
      {"file:///home/u/album/%2E%2E/secret.jpg", {}, "it names .., which could lead out of the listing's folder"},
      {"/home/u/albums/a.jpg", {}, "it lies outside the listing's folder /home/u/album; photos on disk are read only from there and below"},
      {"/etc/passwd", {}, "it lies outside the listing's folder /home/u/album; photos on disk are read only from there and below"},
      {"/home/u/album", {}, "it names the listing's folder, not a photo"},
      {"./", {}, "it names the listing's folder, not a photo"},
      {"file://elsewhere/home/u/album/a.jpg", {}, "a file: address of another machine (elsewhere); only this machine's files are read"},
      {"file:relative.jpg", {}, "a file: address gives an absolute path, file:///PATH"},
      {"file://", {}, "a file: address gives an absolute path, file:///PATH"},
      {"file:///home/u/album/a%2.jpg", {}, "a file: address with a % not followed by two hex digits"},
      {"file:///home/u/album/a%", {}, "a file: address with a % not followed by two hex digits"},
      {"file:///home/u/album/a%00.jpg", {}, "a file: address with %00 in its path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // A fresh vector for each case, compared only on acceptance, so what a refusal leaves in it is
    // not fixed by this test.
    std::vector<std::string> parts;
    EXPECT_EQ(localPhotoPath(c.address, photos, parts), c.why);
    if (c.why.empty()) {
      EXPECT_EQ(parts, c.parts);
    }
  }
}

// The listing itself is never created: its folder is worked out from the path given, and the links
// are resolved on the folder, which does exist.
TEST(LocalPhoto, TheListingsFolderAsWrittenAndWithItsLinksResolved) {
  std::string dir = makeScratchDir("LocalPhoto.Folder");
  fs::create_directories(dir + "/real/album");
  fs::create_directory_symlink(dir + "/real", dir + "/linked");
  // Resolved through the file system rather than spelled from dir, since the scratch folder may
  // itself lie behind a link.
  std::string real = fs::canonical(dir + "/real/album").string();
  LocalPhotos photos = localPhotosOf(dir + "/linked/album/listing.json");
  // The folder keeps the user's spelling; the resolved one serves only to recognise addresses.
  EXPECT_EQ(photos.folder, dir + "/linked/album");
  std::vector<std::string> parts;
  EXPECT_EQ(localPhotoPath(dir + "/linked/album/a.jpg", photos, parts), "");
  EXPECT_EQ(localPhotoPath(real + "/a.jpg", photos, parts), "");
  // The same vector went through two calls and still holds one name, so each accepted call
  // replaces what was there rather than adding to it.
  EXPECT_EQ(parts, std::vector<std::string>{"a.jpg"});
  // A bare file name has no folder part, which must become the current folder and not an empty
  // path.
  EXPECT_EQ(localPhotosOf("listing.json").folder, ".");
  EXPECT_EQ(localPhotosOf("/listing.json").folder, "/");
}

TEST(LocalPhoto, TheCopyIsBoundedEndedByAnInterruptAndLeavesNothingButAFetchedFile) {
  std::string dir = makeScratchDir("LocalPhoto.Copy");
  fs::create_directories(dir + "/album");
  writeTextFile(dir + "/album/a.jpg", std::string(5000, 'x'));
  fs::create_directories(dir + "/downloads");
  LocalPhotos photos = localPhotosOf(dir + "/album/listing.json");
  const std::string target = dir + "/downloads/test.jpg";
  // Counts the entries in the target's folder, hidden ones included, so a leftover temporary file
  // shows.
  auto left = [&] { return std::distance(fs::directory_iterator(dir + "/downloads"), fs::directory_iterator()); };

  // The bound is inclusive: a photo of 5000 bytes passes a limit of 5000.
  Fetch copied = copyLocalPhoto("./a.jpg", photos, target, 5000);
  ASSERT_EQ(copied.outcome, FetchOutcome::fetched) << copied.failure;
  EXPECT_EQ(readAll(copied.path), std::string(5000, 'x'));
  // The copy ends under a hidden temporary name built from the target's, not under the target
  // itself; the caller gets that path and has to move or remove the file.
  EXPECT_EQ(fs::path(copied.path).filename().string().rfind(".test.jpg.tmp-", 0), 0u);
  // Removed here so that the count of 0 at the end speaks for the two copies that fail.
  fs::remove(copied.path);

  // One byte below the photo's size, the nearest limit that must refuse it.
  Fetch large = copyLocalPhoto("./a.jpg", photos, target, 4999);
  EXPECT_EQ(large.outcome, FetchOutcome::failed);
  EXPECT_EQ(large.failure, "it is larger than --max-download 4999 bytes");
  EXPECT_EQ(large.path, "");

  int interrupt[2];
  ASSERT_EQ(pipe(interrupt), 0);
  // The byte is waiting before the copy starts, so the read end is readable from the first look
  // and the outcome does not depend on timing.
  ASSERT_EQ(write(interrupt[1], "x", 1), 1);
  // Photo and limit are those of the first copy, which succeeded, so only the interrupt can make
  // the difference.
  Fetch ended = copyLocalPhoto("./a.jpg", photos, target, 5000, interrupt[0]);
  EXPECT_EQ(ended.outcome, FetchOutcome::interrupted);
  EXPECT_EQ(ended.path, "");
  close(interrupt[0]);
  close(interrupt[1]);
  EXPECT_EQ(left(), 0);
}

}  // namespace
