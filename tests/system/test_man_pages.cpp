// The man pages and the programs agree: every option a program's --help
// defines has its entry in the program's page, the page defines no other, and
// every option the pages name anywhere is one the program named before it (on
// that line; else the page's own) takes. --help fits 80 columns. Installed by
// cmake --install (its man component alone), every page renders through man
// without a warning.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.hpp"
#include "testing/run_program.hpp"

namespace {

const std::string kManSources = std::string(LORVEX_SOURCE_DIR) + "/docs/man/";
const std::string kBuiltPages = std::string(LORVEX_BUILD_DIR) + "/man/";

struct Page {
  std::string file;     // in docs/man/
  std::string program;  // whose options it defines, "" for a page of a file format
  std::string mentions;  // the program its options are of unless a line names another
};

const std::vector<Page>& pages() {
  static const std::vector<Page> all = {
      {"lorvex.1.md", "lorvex", "lorvex"},
      {"lorvex-eval.1.md", "lorvex-eval", "lorvex-eval"},
      {"tessaly.1.md", "tessaly", "tessaly"},
      {"tessaly-list.1.md", "tessaly-list", "tessaly-list"},
      {"lorvex-model.5.md", "", "lorvex"},
  };
  return all;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options --help defines: those opening a line of its option lists
// ("  --training LIST ...", "  -j,--jobs N=1 ...").
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> options;
  for (const std::string& line : linesOf(help)) {
    if (line.rfind("  -", 0) != 0) continue;
    std::string names = line.substr(2, line.find(' ', 2) - 2);
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
      if (name.rfind("--", 0) == 0) options.insert(name.substr(0, name.find('=')));
    }
  }
  return options;
}

// A word of a line: letters, digits, '_' and '-'.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Columns a line of UTF-8 takes: its bytes but the continuation bytes.
std::size_t columnsOf(const std::string& line) {
  std::size_t columns = 0;
  for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

bool isOption(const std::string& word) {
  return word.size() > 2 && word.rfind("--", 0) == 0 && std::isalpha(static_cast<unsigned char>(word[2]));
}

std::string trimmedOption(std::string word) {
  while (word.back() == '-') word.pop_back();
  return word;
}

// The options a page defines: those of its entries' heads ("**--jobs** *N*").
std::set<std::string> pageDefinitions(const std::string& markdown) {
  std::set<std::string> options;
  for (const std::string& line : linesOf(markdown)) {
    if (line.rfind("**-", 0) != 0) continue;
    for (const std::string& word : wordsOf(line)) {
      if (isOption(word)) options.insert(trimmedOption(word));
    }
  }
  return options;
}

// The options of `these` that `those` lacks, one space between.
std::string joinedMissing(const std::set<std::string>& these, const std::set<std::string>& those) {
  std::string missing;
  for (const std::string& option : these) {
    if (!those.count(option)) missing += (missing.empty() ? "" : " ") + option;
  }
  return missing;
}

}  // namespace

TEST(ManPages, EachPageHoldsItsProgramsOptionsAndNamesNoOtherAndHelpFitsTheTerminal) {
  const std::string build = LORVEX_BUILD_DIR;
  const std::map<std::string, std::string> programs = {
      {"lorvex", LORVEX_BIN},
      {"lorvex-eval", build + "/lorvex-eval"},
      {"tessaly", build + "/tessaly"},
      {"tessaly-list", build + "/tessaly-list"},
  };
  std::map<std::string, std::set<std::string>> optionsOf;
  for (const auto& [program, path] : programs) {
    ProgramRun help = runProgram({path, "--help"}, LORVEX_BUILD_DIR);
    ASSERT_EQ(help.status, 0) << program;
    optionsOf[program] = helpOptions(help.out);
    EXPECT_GT(optionsOf[program].size(), 2u) << program << " --help:\n" << help.out;
    for (const std::string& line : linesOf(help.out)) {
      // The paths a lorvex was built over are as long as they are.
      if (line.find(LORVEX_DATA_DIR) != std::string::npos) continue;
      EXPECT_LE(columnsOf(line), kUsageWidth) << program << " --help: " << line;
    }
  }
  // Options after another command on a line are that command's, not checked here.
  const std::set<std::string> otherCommands = {"wget", "sbatch", "parallel", "cmake", "ctest", "ssh", "rsync"};
  for (const Page& page : pages()) {
    const std::string markdown = readText(kManSources + page.file);
    ASSERT_FALSE(markdown.empty()) << page.file;
    if (!page.program.empty()) {
      const std::set<std::string> defined = pageDefinitions(markdown);
      EXPECT_EQ(joinedMissing(optionsOf[page.program], defined), "")
          << page.file << " has no entry for these options of " << page.program << " --help";
      EXPECT_EQ(joinedMissing(defined, optionsOf[page.program]), "")
          << page.file << " has entries for these options, which " << page.program << " --help lacks";
    }
    int number = 0;
    for (const std::string& line : linesOf(markdown)) {
      number++;
      std::string program = page.mentions;
      for (const std::string& word : wordsOf(line)) {
        if (programs.count(word)) {
          program = word;
        } else if (otherCommands.count(word)) {
          program = "";
        } else if (isOption(word) && !program.empty()) {
          EXPECT_EQ(optionsOf[program].count(trimmedOption(word)), 1u)
              << page.file << ":" << number << ": " << trimmedOption(word) << " is no option of " << program
              << " (the program named before it on its line, else the page's)";
        }
      }
    }
  }
}

TEST(ManPages, InstalledPagesRenderWithoutWarnings) {
  if (!std::filesystem::exists(kBuiltPages + "lorvex.1")) {
    GTEST_SKIP() << "built without pandoc: no man pages (apt-get install pandoc, or bash scripts/setup.sh)";
  }
  if (runProgram({"/bin/sh", "-c", "command -v man"}, LORVEX_BUILD_DIR).status != 0) {
    GTEST_SKIP() << "no man here (apt-get install man-db)";
  }
  std::string prefix = makeScratchDir("ManPagesPrefix");
  ProgramRun install = runProgram(
      {LORVEX_CMAKE_COMMAND, "--install", LORVEX_BUILD_DIR, "--component", "man", "--prefix", prefix}, LORVEX_BUILD_DIR);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const Page& page : pages()) {
    const std::string name = page.file.substr(0, page.file.size() - 3);  // lorvex.1
    const std::string section = name.substr(name.rfind('.') + 1);
    const std::string installed = prefix + "/share/man/man" + section + "/" + name;
    ASSERT_TRUE(std::filesystem::is_regular_file(installed)) << installed;
    ProgramRun shown = runProgram({"/bin/sh", "-c", "exec man --warnings -l \"$0\"", installed}, prefix,
                                  {"MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(shown.status, 0) << name << ": " << shown.err;
    EXPECT_EQ(shown.err, "") << name;
    // The page's title line and its NAME section, as a reader sees them.
    std::string title = name.substr(0, name.rfind('.'));
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(shown.out.rfind(title + "(" + section + ")", 0), 0u) << shown.out.substr(0, 200);
    EXPECT_NE(shown.out.find("\nNAME\n       " + name.substr(0, name.rfind('.')) + " "), std::string::npos)
        << shown.out.substr(0, 400);
    for (const std::string& line : linesOf(shown.out)) EXPECT_LE(columnsOf(line), 80u) << name << ": " << line;
  }
}
