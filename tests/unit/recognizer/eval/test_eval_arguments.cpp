// lorvex-eval's command line as parsed, and the tallies of its report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "recognizer/eval/evaluation.hpp"
#include "recognizer/naming/lighting.hpp"

namespace {

// The options a parse gave, on one line.
std::string described(const EvalOptions& o) {
  std::ostringstream text;
  // The order here is fixed, so options given in any order on the command line compare equal as
  // text. Off is tested before auto, and a thread count of 1 is left out, while 0 shows as
  // "threads 0". The two thresholds print differently: the stream writes 2.5 as "2.5", but
  // std::to_string always gives six decimals, so a reject threshold of 0.25 reads "0.250000".
  text << (o.help ? "help " : "") << (o.resize ? "resize " : "") << (o.json ? "json " : "") << "nn " << o.nnThreshold
       << " lighting " << lightingName(o.lighting) << " reject "
       << (o.reject.setting.off ? "off" : o.reject.automatic ? "auto" : std::to_string(o.reject.setting.threshold))
       << (o.plot.empty() ? "" : " plot " + o.plot) << (o.peers ? " peers" : "")
       << (o.threads == 1 ? "" : " threads " + std::to_string(o.threads)) << " files " << o.trainingList
       << "|" << o.testList;
  return text.str();
}

}  // namespace

TEST(LorvexEvalArguments, ParsesOptionsAndRejectsBadOnes) {
  // What two bare file names give, so a changed default shows up here. It is also expected when a
  // later option undoes an earlier one, as "--lighting clahe --lighting none" does: the last value
  // given wins.
  const std::string plain = "nn 100 lighting none reject off files a|b";
  struct Case {
    std::vector<std::string> args;
    // Passed to the parser as its third argument. False must refuse --peers with an error, yet
    // leave a command line without that option parsing as usual.
    bool peersBuilt;
    std::string error, options;  // options: described() of the parse, when there is no error
  } cases[] = {
      {{"a", "b"}, true, "", plain},
      {{"--json", "a", "--resize", "b", "--nn-threshold", "2.5"}, true, "",
       "resize json nn 2.5 lighting none reject off files a|b"},
      {{"a", "--nn-threshold=0.5", "b", "--nn-threshold", "3"}, true, "", "nn 3 lighting none reject off files a|b"},
      {{"--", "-a", "b"}, true, "", "nn 100 lighting none reject off files -a|b"},
      {{"--help"}, true, "", "help nn 100 lighting none reject off files |"},
      {{"a", "b", "--lighting", "tan-triggs", "--reject", "auto", "--plot", "out.png", "--peers"}, true, "",
       "nn 100 lighting tan-triggs reject auto plot out.png peers files a|b"},
      {{"a", "b", "--lighting=clahe", "--reject", "0.25", "--plot", "dir/OUT.PNG"}, true, "",
       "nn 100 lighting clahe reject 0.250000 plot dir/OUT.PNG files a|b"},
      {{"a", "b", "--lighting", "clahe", "--lighting", "none", "--reject", "auto", "--reject", "off"}, true, "", plain},
      {{"a", "b", "--threads", "0"}, true, "", "nn 100 lighting none reject off threads 0 files a|b"},
      {{"a", "b", "--threads=3"}, true, "", "nn 100 lighting none reject off threads 3 files a|b"},
      {{"a", "b", "--threads", "-1"}, true,
       "Error: --threads expects a number of workers (0: one per core), found \"-1\"", ""},
      {{"a"}, true, "Error: expected TRAINING_LIST and TEST_LIST, found 1 file argument(s)", ""},
      {{"a", "b", "c"}, true, "Error: expected TRAINING_LIST and TEST_LIST, found 3 file argument(s)", ""},
      {{"a", "b", "--fast"}, true, "Error: unknown option --fast", ""},
      {{"a", "b", "--nn-threshold"}, true, "Error: --nn-threshold needs a value", ""},
      {{"a", "b", "--nn-threshold", "x1"}, true,
       "Error: --nn-threshold expects a non-negative number, found \"x1\"", ""},
      {{"a", "b", "--nn-threshold", "-1"}, true,
       "Error: --nn-threshold expects a non-negative number, found \"-1\"", ""},
      {{"a", "b", "--nn-threshold", "inf"}, true, "Error: --nn-threshold expects a non-negative number, found \"inf\"",
       ""},
      {{"a", "b", "--lighting", "sunny"}, true, "Error: --lighting expects none, clahe or tan-triggs, found \"sunny\"",
       ""},
      {{"a", "b", "--lighting"}, true, "Error: --lighting needs a value", ""},
      {{"a", "b", "--reject", "maybe"}, true,
       "Error: --reject expects auto, off or a non-negative threshold, found \"maybe\"", ""},
      {{"a", "b", "--reject", "-0.5"}, true,
       "Error: --reject expects auto, off or a non-negative threshold, found \"-0.5\"", ""},
      {{"a", "b", "--plot", "out.jpg"}, true,
       "Error: --plot writes a PNG image, its name must end in .png, found \"out.jpg\"", ""},
      {{"a", "b", "--plot="}, true, "Error: --plot needs a value", ""},
      {{"a", "b", "--peers"}, false,
       "Error: --peers needs OpenCV's face module (libopencv-contrib-dev), which this lorvex-eval was built without",
       ""},
      {{"a", "b"}, false, "", plain},
  };
  for (const Case& c : cases) {
    // Fresh for each case, since the expected text counts on defaults for whatever the arguments
    // don't set.
    EvalOptions options;
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    EXPECT_EQ(parseEvalArguments(c.args, options, c.peersBuilt), c.error) << joined;
    // After an error only the message is checked; what the options hold by then is left open.
    if (c.error.empty()) {
      EXPECT_EQ(described(options), c.options) << joined;
    }
  }
}

TEST(LorvexEvalTally, StrangersAreRightOnlyWhenRejected) {
  ClassifierTally tally;
  // The arguments are the true label, whether that person is a stranger, and the name answered.
  // The three known tests cover one outcome each: the right name, "none", and another person's
  // name.
  tally.add("ann", false, "ann");
  tally.add("ann", false, "none");
  tally.add("bob", false, "ann");
  // For a stranger "none" is the right answer and counts both as correct and as none, while a name
  // counts as wrong. The outcomes 1, 1 and 1 therefore add up to 3 over only 2 tests.
  tally.add("eve", true, "none");
  tally.add("eve", true, "ann");
  PersonTally known = tally.total(false), strangers = tally.total(true);
  EXPECT_EQ((std::vector<int>{known.tests, known.correct, known.none, known.wrong}), (std::vector<int>{3, 1, 1, 1}));
  EXPECT_EQ((std::vector<int>{strangers.tests, strangers.correct, strangers.none, strangers.wrong}),
            (std::vector<int>{2, 1, 1, 1}));
  // Five adds make three entries because repeated labels share one. The assertion stops the test
  // before people[1] could be read out of range.
  ASSERT_EQ(tally.people.size(), 3u);  // in order of first appearance
  EXPECT_EQ(tally.people[1].label, "bob");
  // Nearest rank takes the value at position ceil(p * n) in sorted order: 0.95 * 5 = 4.75 gives
  // the fifth, 5, and 0.5 * 5 = 2.5 gives the third, 3. The input is unsorted on purpose, as its
  // third element is 4. An empty list gives 0.
  EXPECT_EQ(nearestRankPercentile({5, 1, 4, 2, 3}, 0.95), 5);
  EXPECT_EQ(nearestRankPercentile({5, 1, 4, 2, 3}, 0.5), 3);
  EXPECT_EQ(nearestRankPercentile({}, 0.95), 0);
}
