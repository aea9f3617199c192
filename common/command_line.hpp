// Parsing a command line with CLI11 into a program's options, with errors as
// one line each: GNU long options (`--opt VALUE`, `--opt=VALUE`), the last of a
// repeated option wins, and `--` ends the options.
//
// Requires: `app` has its options added, with values bound to the caller's
// fields; its own help flag is off (the programs print their own usage).
// Ensures: "" when every argument was taken, else "Error: ..." naming the first
// argument that was not: an unknown option, a value missing, a stray argument.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/printable_text.hpp"

// One option's part of a program's usage, as the room that defines the option
// writes it: `key` is the option ("--training"), or one more way of giving it
// ("--video SOURCE ..."); `help` its lines exactly as --help prints them.
struct OptionDoc {
  std::string key;
  std::string help;
};

// A usage fits an 80-column terminal: option names in the first columns, their
// text from kUsageTextColumn, no line longer than kUsageWidth.
constexpr std::size_t kUsageWidth = 79;
constexpr std::size_t kUsageTextColumn = 23;

// `text` broken at its spaces into lines of at most `width` characters (a word
// longer than that stands alone on its line); a "\n" in it breaks a line too.
inline std::vector<std::string> wrappedLines(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    std::size_t at = start;
    while (at < end) {
      std::size_t space = text.find(' ', at);
      if (space == std::string::npos || space > end) space = end;
      std::string word = text.substr(at, space - at);
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      if (!word.empty()) line += (line.empty() ? "" : " ") + word;
      at = space + 1;
    }
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// `text` wrapped to `width` columns, its lines joined by "\n" (no "\n" at its
// end): a description as CLI11 prints it, indented after each line break.
inline std::string wrappedText(const std::string& text, std::size_t width) {
  std::string joined;
  for (const std::string& line : wrappedLines(text, width)) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// One option's lines as a usage prints them: "  SYNOPSIS", then `text` from
// kUsageTextColumn, wrapped to kUsageWidth; a synopsis that leaves less than
// two spaces before that column has a line of its own.
inline std::string usageLines(const std::string& synopsis, const std::string& text) {
  const std::string margin(kUsageTextColumn, ' ');
  std::string lines = "  " + synopsis;
  if (lines.size() + 2 > kUsageTextColumn) {
    lines += "\n" + margin;
  } else {
    lines += std::string(kUsageTextColumn - lines.size(), ' ');
  }
  bool first = true;
  for (const std::string& line : wrappedLines(text, kUsageWidth - kUsageTextColumn)) {
    lines += (first ? "" : margin) + line + "\n";
    first = false;
  }
  return lines;
}

// The options' lines of a usage: the docs of every room, in the order of
// `keys`. Every key names one doc and every doc has a key; else `problem`
// says which does not (the program's tests hold the usage to that).
inline std::string composedOptionsHelp(const std::vector<std::vector<OptionDoc>>& rooms,
                                       const std::vector<std::string>& keys, std::string* problem = nullptr) {
  std::string help;
  std::vector<std::string> used;
  for (const std::string& key : keys) {
    const OptionDoc* found = nullptr;
    for (const std::vector<OptionDoc>& docs : rooms) {
      for (const OptionDoc& doc : docs) {
        if (doc.key != key) continue;
        if (found && problem) *problem = key + " is defined twice";
        found = &doc;
      }
    }
    if (!found) {
      if (problem) *problem = key + " is in the usage's order but no room defines it";
      continue;
    }
    help += found->help;
    used.push_back(key);
  }
  for (const std::vector<OptionDoc>& docs : rooms) {
    for (const OptionDoc& doc : docs) {
      if (problem && std::find(used.begin(), used.end(), doc.key) == used.end()) {
        *problem = doc.key + " is defined but not in the usage's order";
      }
    }
  }
  return help;
}

// A group of a usage: its title and its options' keys, in order.
struct UsageGroup {
  std::string title;
  std::vector<std::string> keys;
};

// Every key of the groups, in order.
inline std::vector<std::string> usageKeys(const std::vector<UsageGroup>& groups) {
  std::vector<std::string> keys;
  for (const UsageGroup& group : groups) keys.insert(keys.end(), group.keys.begin(), group.keys.end());
  return keys;
}

// The options' lines of a usage by group, each under its title and an empty
// line before it; `problem` as for composedOptionsHelp, over every group's keys.
inline std::string composedGroupedHelp(const std::vector<std::vector<OptionDoc>>& rooms,
                                       const std::vector<UsageGroup>& groups, std::string* problem = nullptr) {
  if (problem) composedOptionsHelp(rooms, usageKeys(groups), problem);
  std::string help;
  for (const UsageGroup& group : groups) {
    std::string lines;
    for (const std::string& key : group.keys) {
      for (const std::vector<OptionDoc>& docs : rooms) {
        for (const OptionDoc& doc : docs) {
          if (doc.key == key) lines += doc.help;
        }
      }
    }
    help += "\n" + group.title + ":\n" + lines;
  }
  return help;
}

// --help of a program whose usage CLI11 prints, laid out as lorvex's: the usage
// line, the description (what a run without options does first), the
// arguments, every option group under its title in the order the groups were
// first named, the footer; each option as usageLines sets it.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool positional) const override {
    std::string synopsis = make_option_name(option, positional);
    if (!positional) synopsis += make_option_opts(option);
    return usageLines(synopsis, make_option_desc(option));
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help = make_usage(app, name) + wrappedText(app->get_description(), kUsageWidth) + "\n";
    auto lines = [&](const std::string& title, bool positional) {
      std::string text;
      for (const CLI::Option* option : app->get_options()) {
        if (option->get_positional() == positional && !option->get_group().empty() &&
            (positional || option->get_group() == title)) {
          text += make_option(option, positional);
        }
      }
      return text.empty() ? "" : "\n" + title + ":\n" + text;
    };
    help += lines("Arguments", true);
    for (const std::string& group : app->get_groups()) help += lines(group, false);
    if (!app->get_footer().empty()) help += "\n" + wrappedText(app->get_footer(), kUsageWidth) + "\n";
    return help;
  }
};

// The options of `app` take the last value when given twice, as getopt does.
inline void takeLastOfRepeatedOptions(CLI::App& app) {
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

inline std::string parseCommandLine(CLI::App& app, std::vector<std::string> args) {
  app.allow_extras();  // left over arguments are reported here, in our words
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(args);
  } catch (const CLI::ArgumentMismatch& e) {
    // The one mismatch a value option can meet: "--opt: 1 required TEXT missing".
    std::string what = e.what();
    return "Error: " + what.substr(0, what.find(':')) + " needs a value";
  } catch (const CLI::ParseError& e) {
    return std::string("Error: ") + e.what();
  }
  for (const std::string& arg : app.remaining()) {
    if (arg == "--") continue;
    if (arg.size() > 1 && arg[0] == '-') return "Error: unknown option " + arg;
    return "Error: unexpected argument " + arg;
  }
  return "";
}

// `text` as a whole number of at least `least`; false for anything else.
inline bool parseWholeNumber(const std::string& text, int least, int& number) {
  if (text.empty() || text.size() > 9 || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || value < least) return false;
  number = static_cast<int>(value);
  return true;
}

// --threads N: a worker count, 0 for one per core. Returns an error line or "".
inline std::string parseThreadsValue(const std::string& text, int& threads) {
  if (parseWholeNumber(text, 0, threads)) return "";
  return "Error: --threads expects a number of workers (0: one per core), found \"" + text + "\"";
}

// The most workers a thread option gets: 4 per core. More only wait for a core,
// each with its own cascade and frames in flight (100000 took 1.1 GB and then
// failed).
inline int mostWorkers(unsigned cores = std::thread::hardware_concurrency()) {
  return 4 * static_cast<int>(std::max(1u, cores));
}

// Brings `threads` down to `most` when it asks for more; returns the line that
// says so (for standard error), or "".
inline std::string capThreads(int& threads, int most = mostWorkers()) {
  if (threads <= most) return "";
  std::string line = "Warning: --threads " + std::to_string(threads) + " is more than 4 workers per core; capped to " +
                     std::to_string(most);
  threads = most;
  return line;
}

// Parses `argv` into `app`, whose --help and --version CLI11 answers itself:
// both print on standard output and give 0. A parse error is one line,
// "Error: WHAT; see PROGRAM --help", and gives 2; with `usageOnMissing`, a
// missing required argument prints that usage instead. -1 when parsed.
inline int parseOrAnswer(CLI::App& app, int argc, char** argv, const std::string& program,
                         const char* usageOnMissing = nullptr) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return 0;
  } catch (const CLI::RequiredError& error) {
    if (usageOnMissing) {
      std::fputs(usageOnMissing, stdout);
      return 2;
    }
    std::string what = error.what();
    std::printf("Error: %s; see %s --help\n", printableText(what.substr(0, what.find('\n'))).c_str(), program.c_str());
    return 2;
  } catch (const CLI::ParseError& error) {
    std::string what = error.what();
    std::printf("Error: %s; see %s --help\n", printableText(what.substr(0, what.find('\n'))).c_str(), program.c_str());
    return 2;
  }
  return -1;
}
