#pragma once

// Engines built from list texts inside a test, and one-line checks against them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shields/filters/filter_engine.h"

namespace qm::shields::filters::testing {

inline Engine engine_of(std::string_view list, std::uint8_t permission = 0) {
  FilterSet set;
  set.add_list(list, permission);
  return Engine(std::move(set));
}

inline CheckResult check(const Engine& engine, std::string_view url, std::string_view source,
                         std::string_view type, std::string_view method = "GET") {
  auto request = Request::make(url, source, type, method);
  EXPECT_TRUE(request) << url;
  return request ? engine.check(*request) : CheckResult{};
}

}  // namespace qm::shields::filters::testing
