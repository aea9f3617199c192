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
