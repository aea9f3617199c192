// The pictures of a run as frame consumers: the annotated video (or PNG frames)
// of --annotate, and the contact sheet of --sheet, written when the run ends.
// With tracks they follow the appearances: the video's labels take their
// person's colour, the sheet's rows may be the appearances.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "recognizer/output/annotated_video.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/video/appearances.hpp"
#include "recognizer/video/frame_loop.hpp"

// `output` is opened already; it is finished (the video takes its name) when
// the run ends without an error of its own.
inline FrameConsumer annotatedFrames(std::shared_ptr<AnnotatedOutput> output) {
  return {[output](const SearchedFrame& searched) {
            return output->addFrame(searched.stamp.index, searched.frame, searched.faces, searched.stamp.timeMs);
          },
          [output] { return output->finish(); }};
}

inline FrameConsumer contactSheet(const std::string& path, bool replace = false) {
  auto sheet = std::make_shared<ContactSheet>();
  return {[sheet](const SearchedFrame& searched) {
            for (const FaceResult& face : searched.faces) sheet->add(face);
            return std::string();
          },
          [sheet, path, replace] { return sheet->write(path, replace); },
          [sheet, path, replace](const std::string& note) { return sheet->write(path, replace, note); }};
}

// The faces as the pictures name them: a stranger by their id (stranger-K).
inline std::vector<FaceResult> facesAsShown(const std::vector<FaceResult>& faces) {
  std::vector<FaceResult> shown = faces;
  for (FaceResult& face : shown) face.name = shownName(face);
  return shown;
}

// With tracks: each label on its person's paper (personPaper of `labels`; a
// stranger's, labelled with their id, grey as every "none").
inline AppearanceConsumer annotatedAppearances(std::shared_ptr<AnnotatedOutput> output,
                                               std::vector<std::string> labels) {
  return {[output, labels](const SearchedFrame& searched) {
            const std::vector<FaceResult> faces = facesAsShown(searched.faces);
            return output->addFrame(searched.stamp.index, searched.frame, faces, searched.stamp.timeMs,
                                    personPapers(faces, labels));
          },
          {},
          [output] { return output->finish(); }};
}

// With tracks: rows per name (the names the faces carry, a row per stranger's
// id) or per appearance, as `sheet` was made.
inline AppearanceConsumer appearanceSheet(std::shared_ptr<ContactSheet> sheet, const std::string& path,
                                          bool replace) {
  return {[sheet](const SearchedFrame& searched) {
            for (const FaceResult& face : facesAsShown(searched.faces)) sheet->add(face);
            return std::string();
          },
          [sheet](const Appearance& appearance) {
            sheet->endAppearance(appearance.track, shownName(appearance));
            return std::string();
          },
          [sheet, path, replace] { return sheet->write(path, replace); },
          [sheet](int track) { sheet->dropAppearance(track); },
          [sheet, path, replace](const std::string& note) { return sheet->write(path, replace, note); }};
}
