// One check for the option values that are names of an enum's members (a
// lighting, a rejection rule): every member's name parses back to it, and each
// of `bad` is refused and leaves the output as it was.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

template <typename Choice, typename NameOf, typename Parse>
void expectNamesParseBack(const std::vector<Choice>& all, NameOf nameOf, Parse parse,
                          std::initializer_list<const char*> bad, Choice untouched) {
  for (Choice choice : all) {
    Choice parsed = untouched;
    EXPECT_TRUE(parse(nameOf(choice), parsed)) << nameOf(choice);
    EXPECT_EQ(parsed, choice) << nameOf(choice);
  }
  for (const char* name : bad) {
    Choice parsed = untouched;
    EXPECT_FALSE(parse(name, parsed)) << name;
    EXPECT_EQ(parsed, untouched) << name;
  }
}
