// Expecting a run-time error: the call must throw sf::RuntimeError with the given code, and
// its message must contain `mention` when one is given.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "machine/runtime_error.h"

namespace sf::testing {

template <class F>
void ExpectRunTimeError(F f, int code, const std::string& mention = "") {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << code;
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), code) << e.what();
    if (!mention.empty()) {
      EXPECT_NE(std::string(e.what()).find(mention), std::string::npos) << e.what();
    }
  }
}

}  // namespace sf::testing
