#pragma once

// The poster pictures that the tests read (tests/catalogue/fixtures/posters),
// and what a poster shows while it loads.
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace nuvelta {

inline const QString kPosterLoading = QStringLiteral("Ładowanie plakatu...");

// The bytes of the fixture `name`, whole.
inline std::string poster_fixture(const std::string& name) {
  std::ifstream in(std::string(NUVELTA_POSTER_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nuvelta
