// lorvex's command line: the options struct and its parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "recognizer/cli/lorvex_options.hpp"

namespace {

// Feeds argument lists to parseLorvexArguments and checks what comes back: the action to take, the
// error or warning line, and the filled options. The tests are mainly tables of cases, where a
// loop parses a row's arguments and compares the result, with joined() labelling a failure by its
// arguments in several of them. kDesigned is the set of defaults shared by the tests; it is
// constant and passed into the parse, so an expected value taken from it means the arguments left
// that field alone. One test parses nothing and instead compares the options registered with CLI11
// against the documented usage lines.
const LorvexOptions kDesigned = designedOptions("/data", "cascade.xml");

// The start of the refusal for --annotate; a row adds the value in quotes, and the checking loop
// adds the closing hint.
const std::string kAnnotateEndings =
    "Error: --annotate writes a video ending in .avi, .mkv, .mp4, .m4v, .mov or .webm, or PNG frames into a directory "
    "OUT/, found ";

// The brackets keep the borders between arguments visible: {"--camera", " 1"} becomes [--camera][
// 1], so a leading space or an empty argument can be seen in a failure.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

}  // namespace

// Pins the defaults first as literal paths and then as the result of an empty command line, so a
// wrong default cannot pass by being compared only with itself.
TEST(LorvexOptions, NoArgumentsAreTheDesignedRunEvenOnATerminal) {
  EXPECT_EQ(kDesigned.training.trainingList, "/data/trainingSet_5subjects_5samples.txt");
  EXPECT_EQ(kDesigned.training.testList, "/data/testImages3.txt");
  EXPECT_EQ(kDesigned.frames.video, "/data/test3.MOV");
  EXPECT_EQ(kDesigned.detection.cascade, "cascade.xml");
  // A terminal turns progress on only once some option is given, so the empty command line has to
  // come out the same for both values.
  for (bool terminal : {false, true}) {
    LorvexCommandLine commandLine = parseLorvexArguments({}, kDesigned, terminal);
    const LorvexOptions& o = commandLine.options;
    EXPECT_EQ(commandLine.action, LorvexCommandLine::Action::run);
    // The bars keep the four fields apart, so text moved from the end of one field to the start of
    // the next still makes the strings differ.
    EXPECT_EQ(o.training.trainingList + "|" + o.training.testList + "|" + o.frames.video + "|" + o.detection.cascade,
              kDesigned.training.trainingList + "|" + kDesigned.training.testList + "|" + kDesigned.frames.video + "|" + kDesigned.detection.cascade);
    // -1 stands for no camera, because 0 is a device number that --camera accepts.
    EXPECT_EQ(o.frames.camera, -1);
    EXPECT_EQ(o.output.format, OutputFormat::text);
    EXPECT_FALSE(o.progress) << "terminal " << terminal;
    EXPECT_FALSE(o.optionsGiven);
  }
}

// A row states the whole expected result and not just the field its option sets, so an option that
// disturbs another field fails too.
TEST(LorvexOptions, ArgumentsFillTheOptions) {
  // The rows are filled by position, so a field added or moved here has to be added or moved in
  // every row.
  struct Case {
    std::vector<std::string> args;
    bool terminal;
    std::string trainingList, testList, video;
    int camera;
    std::string cascade;
    OutputFormat format;
    bool progress;
  };
  // Short names for the designed values: a row that expects list, test or video says the arguments
  // left that field as it was.
  const std::string list = kDesigned.training.trainingList, test = kDesigned.training.testList, video = kDesigned.frames.video;
  const OutputFormat text = OutputFormat::text, jsonl = OutputFormat::jsonl, csv = OutputFormat::csv;
  // Giving --training or --model empties the designed test list, while --cascade, --format and
  // --progress keep it. With --model m.yml the training list still holds its designed path, so a
  // filled trainingList does not by itself mean that lists are to be used.
  const Case cases[] = {
      // --training needs no test list; both spellings of a value.
      {{"--training", "t.txt"}, false, "t.txt", "", video, -1, "cascade.xml", text, false},
      {{"--training=t.txt", "--video=v.mp4"}, false, "t.txt", "", "v.mp4", -1, "cascade.xml", text, false},
      // A video of one's own comes with one's own people.
      {{"--training", "t.txt", "--video", "frames/%04d.png"}, false, "t.txt", "", "frames/%04d.png", -1, "cascade.xml",
       text, false},
      {{"--model", "m.yml", "--camera", "2"}, false, list, "", video, 2, "cascade.xml", text, false},
      {{"--cascade", "/c/other.xml", "--format", "jsonl"}, false, list, test, video, -1, "/c/other.xml", jsonl, false},
      {{"--format=text"}, false, list, test, video, -1, "cascade.xml", text, false},
      {{"--format", "csv"}, false, list, test, video, -1, "cascade.xml", csv, false},
      // The last of a repeated option wins, as with getopt.
      {{"--training", "t.txt", "--video", "a.mp4", "--video", "b.mp4"}, false, "t.txt", "", "b.mp4", -1,
       "cascade.xml", text, false},
      // Progress: asked for, or any option on a terminal, unless turned off there.
      {{"--progress"}, false, list, test, video, -1, "cascade.xml", text, true},
      {{"--format", "text"}, true, list, test, video, -1, "cascade.xml", text, true},
      {{"--progress=false"}, true, list, test, video, -1, "cascade.xml", text, false},
      // A value may start with a dash, as getopt takes the next argument whole.
      {{"--training", "t.txt", "--video", "-odd-name.mp4"}, false, "t.txt", "", "-odd-name.mp4", -1, "cascade.xml",
       text, false},
  };
  for (const Case& c : cases) {
    // The terminal is part of the label because it changes the outcome: --format text gives
    // progress on a terminal and none elsewhere.
    SCOPED_TRACE(joined(c.args) + (c.terminal ? " on a terminal" : ""));
    LorvexCommandLine commandLine = parseLorvexArguments(c.args, kDesigned, c.terminal);
    const LorvexOptions& o = commandLine.options;
    // A refused row ends the test here with its error line, since comparing the options of a
    // failed parse would only add noise. Rows after it are then not run.
    ASSERT_EQ(commandLine.action, LorvexCommandLine::Action::run) << commandLine.error;
    EXPECT_EQ(o.training.trainingList, c.trainingList);
    EXPECT_EQ(o.training.testList, c.testList);
    EXPECT_EQ(o.frames.video, c.video);
    EXPECT_EQ(o.frames.camera, c.camera);
    EXPECT_EQ(o.detection.cascade, c.cascade);
    EXPECT_EQ(o.output.format, c.format);
    EXPECT_EQ(o.progress, c.progress);
    // This records that an option was given, not that it changed something: --format=text repeats
    // the default and still sets it.
    EXPECT_TRUE(o.optionsGiven);
  }
}

// The model and the pictures: --model needs no lists at all.
TEST(LorvexOptions, ModelAndPictureOptionsFillTheirFields) {
  // --save-model, --annotate and --sheet can stand together here only because --video is given;
  // without a video or camera, the pictures would be refused as having nothing to show.
  LorvexCommandLine commandLine = parseLorvexArguments(
      {"--model", "m.yml.gz", "--save-model=copy.yml", "--annotate", "out/", "--sheet", "s.png", "--video", "v.mp4"},
      kDesigned, false);
  ASSERT_EQ(commandLine.action, LorvexCommandLine::Action::run) << commandLine.error;
  const LorvexOptions& o = commandLine.options;
  EXPECT_EQ(o.training.model, "m.yml.gz");
  EXPECT_EQ(o.training.saveModel, "copy.yml");
  EXPECT_EQ(o.output.annotate, "out/");
  EXPECT_EQ(o.output.sheet, "s.png");
  // The designed test list is dropped as soon as a model is named, though no option here mentions
  // it.
  EXPECT_EQ(o.training.testList, "");
  EXPECT_EQ(o.frames.video, "v.mp4");
  // Joining the four fields is enough, as the result is empty only when each of them is.
  const LorvexOptions designed = parseLorvexArguments({}, kDesigned, false).options;
  EXPECT_EQ(designed.training.model + designed.training.saveModel + designed.output.annotate + designed.output.sheet, "");
}

// A refusal has to give both the usageError action and the exact line, so a change to the wording
// of a message needs its row changed as well.
TEST(LorvexOptions, UsageErrorsAreOneLineNamingTheArgument) {
  // The parse ends its usage errors with this, so the rows leave it out and the loop puts it back.
  const std::string hint = " (lorvex --help lists the options)";
  // The same line answers --video, --camera and --videos, so it speaks of --video even when
  // another of them was given.
  const std::string kNoPeople =
      "Error: --video names the faces of the people lorvex learns: give --training (a list of 40x40 faces, or a "
      "folder of photos, one folder a person) or --model too";
  // The ending is read from the last part of the path, so dir.yml/m is refused. A .gz counts only
  // after a model ending: m.gz and m.png.gz are refused, while m.yml.gz is taken.
  const std::string kModelEnding =
      "Error: --save-model expects a name ending in .yml, .yaml, .xml or .json (each may add .gz), found ";
  // Some rows break two rules and so fix which error is reported. --video v.mp4 --camera 0 also
  // names no people, yet the clash of the two options is what must be told, and --camera one must
  // complain about the number first. Limits are tried just outside their range: 63 and 100001 for
  // a search width of 64 to 100000.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "Error: unknown option --bogus"},
      {{"--training", "t.txt", "-x"}, "Error: unknown option -x"},
      {{"extra"}, "Error: unexpected argument extra"},
      {{"--video"}, "Error: --video needs a value"},
      {{"--progress", "--training"}, "Error: --training needs a value"},
      {{"--cascade="}, "Error: --cascade needs a value"},
      {{"--video", "v.mp4", "--camera", "0"}, "Error: --video and --camera cannot be used together"},
      {{"--camera", "0", "--video=v.mp4"}, "Error: --video and --camera cannot be used together"},
      {{"--camera", "one"}, "Error: --camera expects a device number (0, 1, ...), found \"one\""},
      {{"--camera", "-1"}, "Error: --camera expects a device number (0, 1, ...), found \"-1\""},
      {{"--camera", "1.5"}, "Error: --camera expects a device number (0, 1, ...), found \"1.5\""},
      {{"--camera", " 1"}, "Error: --camera expects a device number (0, 1, ...), found \" 1\""},
      {{"--format", "json"}, "Error: --format expects text, jsonl or csv, found \"json\""},
      {{"--model", "m.yml", "--training", "t.txt"}, "Error: --model and --training cannot be used together"},
      {{"--save-model"}, "Error: --save-model needs a value"},
      {{"--save-model", "m.png"}, kModelEnding + "\"m.png\""},
      {{"--save-model", "m.txt"}, kModelEnding + "\"m.txt\""},
      {{"--save-model", "m"}, kModelEnding + "\"m\""},
      {{"--save-model", "m.gz"}, kModelEnding + "\"m.gz\""},
      {{"--save-model", "m.png.gz"}, kModelEnding + "\"m.png.gz\""},
      {{"--save-model", "dir.yml/m"}, kModelEnding + "\"dir.yml/m\""},
      {{"--save-model", "m.yml.zip"}, kModelEnding + "\"m.yml.zip\""},
      {{"--lighting", "bright"}, "Error: --lighting expects none, clahe or tan-triggs, found \"bright\""},
      {{"--model", "m.yml", "--lighting", "clahe"},
       "Error: --model and --lighting cannot be used together (a model keeps the lighting it was trained with)"},
      {{"--reject", "always"}, "Error: --reject expects auto, off or a non-negative threshold, found \"always\""},
      {{"--reject", "-1"}, "Error: --reject expects auto, off or a non-negative threshold, found \"-1\""},
      {{"--threads", "-2"}, "Error: --threads expects a number of workers (0: one per core), found \"-2\""},
      {{"--threads", "many"}, "Error: --threads expects a number of workers (0: one per core), found \"many\""},
      {{"--search-width", "63"},
       "Error: --search-width expects full, auto or a width from 64 to 100000 pixels, found \"63\""},
      {{"--search-width", "100001"},
       "Error: --search-width expects full, auto or a width from 64 to 100000 pixels, found \"100001\""},
      {{"--search-width", "wide"},
       "Error: --search-width expects full, auto or a width from 64 to 100000 pixels, found \"wide\""},
      {{"--frame-memory", "10"}, "Error: --frame-memory expects megabytes (at least 64), found \"10\""},
      {{"--sheet", "late.txt"}, "Error: --sheet writes a PNG image, its name must end in .png, found \"late.txt\""},
      {{"--sheet", "sheet.jpg"}, "Error: --sheet writes a PNG image, its name must end in .png, found \"sheet.jpg\""},
      {{"--sheet", "png"}, "Error: --sheet writes a PNG image, its name must end in .png, found \"png\""},
      {{"--annotate", "out.txt"}, kAnnotateEndings + "\"out.txt\""},
      {{"--annotate", "out"}, kAnnotateEndings + "\"out\""},
      {{"--annotate", "dir.avi/out"}, kAnnotateEndings + "\"dir.avi/out\""},
      {{"--annotate", "out.avi.tmp"}, kAnnotateEndings + "\"out.avi.tmp\""},
      // A video of one's own is named with one's own people, and without one
      // --save-model trains, saves and stops: a video's outputs have nothing to show.
      {{"--video", "party.mp4"}, kNoPeople},
      {{"--camera", "0"}, kNoPeople},
      {{"--videos", "list.txt", "--out-dir", "out"}, kNoPeople},
      {{"--training", "t.txt", "--save-model", "m.yml", "--sheet", "s.png"},
       "Error: --sheet writes what a video shows: give --video (or --camera) too, or leave it out to train and save "
       "only"},
      {{"--model", "m.yml", "--save-model", "n.yml", "--report", "r.html"},
       "Error: --report writes what a video shows: give --video (or --camera) too, or leave it out to train and save "
       "only"},
      {{"--training", "t.txt", "--save-model", "m.yml", "--timeline", "t.csv"},
       "Error: --timeline writes what a video shows: give --video (or --camera) too, or leave it out to train and save "
       "only"},
      {{"--training", "t.txt", "--save-model", "m.yml", "--annotate", "a.avi"},
       "Error: --annotate writes what a video shows: give --video (or --camera) too, or leave it out to train and save "
       "only"},
      // An error wins over --help: the line it would have run is not one.
      {{"--help", "--bogus"}, "Error: unknown option --bogus"},
  };
  for (const Case& c : cases) {
    LorvexCommandLine commandLine = parseLorvexArguments(c.args, kDesigned, false);
    // The action is checked apart from the text, so a parse that writes an error line but still
    // asks for a run does not pass.
    EXPECT_EQ(commandLine.action, LorvexCommandLine::Action::usageError) << joined(c.args);
    EXPECT_EQ(commandLine.error, c.error + hint) << joined(c.args);
  }
}

// Two outputs that would write one file are refused before any work: in a
// result folder by their endings, in a run of one video by their names.
TEST(LorvexOptions, OutputsThatWouldShareAFileAreRefused) {
  // With --out-dir the outputs are given as endings that follow each video's name: --timeline .csv
  // writes NAME.csv. The main output takes part through its format, as .csv, .jsonl or .txt, which
  // is why --format csv clashes with --timeline .csv but not with .timeline.csv.
  const std::vector<std::string> batch = {"--model", "m.yml", "--videos", "l.txt", "--out-dir", "out"};
  // Here the outputs are given as whole paths, compared by the file they lead to and not by
  // spelling: a.csv and ./a.csv clash, as do out/m.yml and out//m.yml. The message quotes the
  // second spelling as it was typed.
  const std::vector<std::string> one = {"--model", "m.yml", "--video", "v.mp4"};
  struct Case {
    std::vector<std::string> base, args;
    std::string error;  // "" where the run is taken
  } cases[] = {
      {batch, {"--format", "csv", "--timeline", ".csv"},
       "Error: with --out-dir, --format csv and --timeline would both write NAME.csv for each video; give --timeline "
       "an ending of its own"},
      {batch, {"--format", "jsonl", "--report", ".jsonl"},
       "Error: with --out-dir, --format jsonl and --report would both write NAME.jsonl for each video; give --report "
       "an ending of its own"},
      {batch, {"--tracks", "--timeline", ".txt"},
       "Error: with --out-dir, --format text and --timeline would both write NAME.txt for each video; give --timeline "
       "an ending of its own"},
      {batch, {"--timeline", ".x", "--report", ".x"},
       "Error: with --out-dir, --timeline and --report would both write NAME.x for each video; give --report an "
       "ending of its own"},
      {batch, {"--sheet", ".png", "--report", ".png"},
       "Error: with --out-dir, --sheet and --report would both write NAME.png for each video; give --report an "
       "ending of its own"},
      {batch, {"--annotate", ".avi", "--timeline", ".avi"},
       "Error: with --out-dir, --annotate and --timeline would both write NAME.avi for each video; give --timeline an "
       "ending of its own"},
      {batch, {"--format", "csv", "--timeline", ".timeline.csv", "--report", ".html", "--sheet", ".png"}, ""},
      {one, {"--timeline", "a.csv", "--report", "./a.csv"},
       "Error: --timeline and --report both name ./a.csv; give each its own file"},
      {one, {"--save-model", "out/m.yml", "--report", "out//m.yml"},
       "Error: --save-model and --report both name out//m.yml; give each its own file"},
      {one, {"--timeline", "a.csv", "--report", "a.html", "--sheet", "a.png"}, ""},
  };
  for (const Case& c : cases) {
    // Each row works on its own copy of the base, so the arguments added for one row do not reach
    // the next.
    std::vector<std::string> args = c.base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    LorvexCommandLine commandLine = parseLorvexArguments(args, kDesigned, false);
    // An accepted row is judged by its action, and the parse's error is printed should it be
    // refused after all.
    if (c.error.empty()) {
      EXPECT_EQ(commandLine.action, LorvexCommandLine::Action::run) << joined(args) << ": " << commandLine.error;
    } else {
      EXPECT_EQ(commandLine.error, c.error + " (lorvex --help lists the options)") << joined(args);
    }
  }
}

// A model is saved under the endings that pick its format, in any case.
TEST(LorvexOptions, SaveModelTakesTheModelEndingsInAnyCase) {
  // Dots earlier in the path do not matter: dir.x/m.json.gz is judged by .json.gz and m.tar.yml by
  // .yml.
  for (const char* name : {"m.yml", "m.yaml", "m.xml", "m.json", "m.yml.gz", "m.YAML", "M.Xml.GZ", "dir.x/m.json.gz",
                           "m.tar.yml"}) {
    // --save-model needs neither --training nor a video beside it, since the designed training
    // list is still in place.
    LorvexCommandLine commandLine = parseLorvexArguments({"--save-model", name}, kDesigned, false);
    EXPECT_EQ(commandLine.error, "") << name;
    // The name is kept as typed; ignoring case serves only the check of the ending, so M.Xml.GZ is
    // not turned into lower case.
    EXPECT_EQ(commandLine.options.training.saveModel, name);
  }
}

// Help is given even where the options clash, as --video with --camera does, but not where an
// option is unknown, which the usage errors cover. Help also goes before version, whichever comes
// first.
TEST(LorvexOptions, HelpAndVersionWinOverTheRest) {
  struct Case {
    std::vector<std::string> args;
    LorvexCommandLine::Action action;
  } cases[] = {
      {{"--help"}, LorvexCommandLine::Action::help},
      {{"-h"}, LorvexCommandLine::Action::help},
      {{"--video", "v.mp4", "--camera", "0", "--help"}, LorvexCommandLine::Action::help},
      {{"--version"}, LorvexCommandLine::Action::version},
      {{"--version", "--help"}, LorvexCommandLine::Action::help},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseLorvexArguments(c.args, kDesigned, false).action, c.action) << joined(c.args);
  }
}

// Every ending the outputs are written by, in any case, and directories.
TEST(LorvexOptions, OutputEndingsThatAreWrittenAreAccepted) {
  // No people or video are named here, so these are designed runs with a sheet added, which keeps
  // the check to the ending alone.
  for (const char* sheet : {"s.png", "dir/S.PNG", "a.b.Png"}) {
    LorvexCommandLine commandLine = parseLorvexArguments({"--sheet", sheet}, kDesigned, false);
    EXPECT_EQ(commandLine.action, LorvexCommandLine::Action::run) << sheet << ": " << commandLine.error;
  }
  // A directory given without a closing slash. It has to exist on disk, because a bare name such
  // as out is refused when neither an ending nor a slash tells what to write.
  std::string existingDir = std::string(LORVEX_BUILD_DIR);
  // The literals are wrapped because a braced list in a range-for needs one element type, and
  // existingDir is already a std::string.
  for (const std::string& annotate : {std::string("a.avi"), std::string("A.MKV"), std::string("x/a.mp4"),
                                      std::string("a.m4v"), std::string("a.Mov"), std::string("a.WebM"),
                                      std::string("frames/"), existingDir}) {
    LorvexCommandLine commandLine = parseLorvexArguments({"--annotate", annotate}, kDesigned, false);
    EXPECT_EQ(commandLine.action, LorvexCommandLine::Action::run) << annotate << ": " << commandLine.error;
  }
}

// More workers than 4 per core only wait for a core: the count is capped there,
// with one line; 0 (one per core) and counts up to the cap stay as given.
TEST(LorvexOptions, ThreadsBeyondFourPerCoreAreCappedWithOneLine) {
  // The cap depends on the machine, so the rows at the border are built from it. With 8 cores it
  // is 32: 32 stays as given, and 33 becomes 32 with a warning. The fixed large rows expect a cap
  // below 100000, which holds under 25000 cores.
  const int most = mostWorkers();
  struct Case {
    // Kept as text because it is passed as an argument and quoted unchanged in the warning.
    std::string threads;
    int expected;
    bool warned;
  } cases[] = {{"0", 0, false}, {"1", 1, false}, {std::to_string(most), most, false},
               {std::to_string(most + 1), most, true}, {"100000", most, true}, {"999999999", most, true}};
  for (const Case& c : cases) {
    LorvexCommandLine commandLine = parseLorvexArguments({"--threads", c.threads}, kDesigned, false);
    // Too many workers is a warning and not a usage error, so the run goes ahead with the capped
    // count.
    EXPECT_EQ(commandLine.action, LorvexCommandLine::Action::run) << c.threads;
    // 0 is stored as 0; it is not replaced by the number of cores during the parse.
    EXPECT_EQ(commandLine.options.threads, c.expected) << c.threads;
    // Rows within the cap expect an empty line, so a warning given without need fails as well.
    // Unlike the errors, this line carries no hint about --help.
    std::string line = c.warned ? "Warning: --threads " + c.threads + " is more than 4 workers per core; capped to " +
                                      std::to_string(most)
                                : "";
    EXPECT_EQ(commandLine.warning, line) << c.threads;
  }
  EXPECT_EQ(mostWorkers(0), 4);  // a machine that does not tell its cores counts as one
  // Passing the core count makes the rule of four checkable on any machine: 4 x 15 = 60.
  EXPECT_EQ(mostWorkers(15), 60);
}

// The usage is composed of the lines each room defines for its options: every
// option the command line takes has its lines there, once, opening with its
// own name, and every line stands for an option it takes.
TEST(LorvexOptions, TheUsageHoldsEveryOptionOnceAndNothingElse) {
  std::string problem;
  // Only the report matters here, so the composed text itself is not kept.
  composedOptionsHelp(lorvexOptionDocs(), lorvexUsageOrder(), &problem);
  EXPECT_EQ(problem, "");
  CLI::App app;
  // Without arguments this removes the help flag that CLI11 adds by itself, so only what
  // addLorvexOptions registers is counted below.
  app.set_help_flag();  // lorvex prints its own usage
  LorvexOptions options;
  LorvexOptionValues values;
  addLorvexOptions(app, options, values);
  // Sets drop repeats, so an option documented twice would not show in the comparison of these
  // two.
  std::set<std::string> taken, documented;
  for (const CLI::Option* option : app.get_options()) {
    // CLI11 gives long names without their dashes, which are put back to match the documented
    // keys. An option with only a short name would add nothing here.
    for (const std::string& name : option->get_lnames()) taken.insert("--" + name);
  }
  for (const std::vector<OptionDoc>& room : lorvexOptionDocs()) {
    for (const OptionDoc& doc : room) {
      // A key may name a value after the option, and only the part before the first space is
      // compared. Without a space, find gives npos and substr returns the whole key.
      const std::string option = doc.key.substr(0, doc.key.find(' '));
      documented.insert(option);
      // rfind from position 0 can match only at the start, so this is a test of the prefix. The
      // space after the name keeps --video from passing on a line that belongs to --videos.
      EXPECT_EQ(doc.help.rfind("  " + option + " ", 0), 0u) << doc.key;
      EXPECT_EQ(doc.help.back(), '\n') << doc.key;
    }
  }
  // Equality checks both ways: an option without usage lines fails, and so do lines for an option
  // no longer taken.
  EXPECT_EQ(taken, documented);
}

// The outputs that follow appearances name them by track from tracks of 3
// faces, unless told otherwise; a video with --save-model is no train-only run.
TEST(LorvexOptions, AppearanceOutputsNameByTrackAndSaveModelAloneTrainsOnly) {
  // The three settings are overridden one by one. --report alone gives tracks, naming by track and
  // 3 faces; adding --name-by face changes only the naming, and --min-track-faces 1 only the
  // count. --tracks alone follows tracks but leaves the naming by face and the count at 1.
  struct Case {
    std::vector<std::string> args;
    bool tracks, nameByTrack;
    int minFaces;
    // Set when --save-model comes without --video or --videos. --save-model m.yml alone counts
    // too, although the options still hold the designed video, so a filled video field does not
    // mean that one will be read.
    bool trainOnly;
  } cases[] = {
      {{"--training", "t.txt", "--video", "v.mp4"}, false, false, 1, false},
      {{"--training", "t.txt", "--video", "v.mp4", "--tracks"}, true, false, 1, false},
      {{"--training", "t.txt", "--video", "v.mp4", "--report", "r.html"}, true, true, 3, false},
      {{"--training", "t.txt", "--video", "v.mp4", "--timeline", "t.csv", "--tracks"}, true, true, 3, false},
      {{"--training", "t.txt", "--video", "v.mp4", "--sheet", "s.png", "--sheet-by", "appearance"}, true, true, 3, false},
      {{"--training", "t.txt", "--video", "v.mp4", "--sheet", "s.png", "--sheet-by", "name"}, false, false, 1, false},
      // Given options win.
      {{"--training", "t.txt", "--video", "v.mp4", "--report", "r.html", "--name-by", "face"}, true, false, 3, false},
      {{"--training", "t.txt", "--video", "v.mp4", "--timeline", "t.csv", "--min-track-faces", "1"}, true, true, 1,
       false},
      {{"--training", "t.txt", "--save-model", "m.yml"}, false, false, 1, true},
      {{"--model", "m.yml", "--save-model", "n.yml"}, false, false, 1, true},
      {{"--save-model", "m.yml"}, false, false, 1, true},
      {{"--training", "t.txt", "--save-model", "m.yml", "--video", "v.mp4"}, false, false, 1, false},
      {{"--training", "t.txt", "--save-model", "m.yml", "--videos", "l.txt", "--out-dir", "o"}, false, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    LorvexCommandLine commandLine = parseLorvexArguments(c.args, kDesigned, false);
    ASSERT_EQ(commandLine.action, LorvexCommandLine::Action::run) << commandLine.error;
    const LorvexOptions& o = commandLine.options;
    EXPECT_EQ(o.frames.tracks, c.tracks);
    EXPECT_EQ(o.frames.nameByTrack, c.nameByTrack);
    EXPECT_EQ(o.frames.trackSettings.minFaces, c.minFaces);
    EXPECT_EQ(o.trainOnly, c.trainOnly);
  }
}
