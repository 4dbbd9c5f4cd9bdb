// A table of cases run as parameterised tests: each case a test of its
// own on a fresh fixture, so that one failing case hides none of the
// others and none leaves state for the next.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace gate::testing {

template <typename Fixture, typename Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case> {};

// A test name made from the words that describe a case ("a number and
// 5,000 blanks" names ANumberAnd5000Blanks), as gtest takes only letters,
// digits and underscores.
inline std::string CaseName(std::string_view description) {
  std::string name;
  bool wordStarts = true;
  for (const char c : description) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte)) {
      name += wordStarts ? static_cast<char>(std::toupper(byte)) : c;
      wordStarts = false;
    } else if (c != ',' && c != '\'') {  // "5,000" and "gateway's" are one word
      wordStarts = true;
    }
  }
  return name;
}

// For INSTANTIATE_TEST_SUITE_P: each case named by its description.
struct NamedByDescription {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return CaseName(info.param.name);
  }
};

}  // namespace gate::testing
