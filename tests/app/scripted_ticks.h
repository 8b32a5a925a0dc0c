// A tick source that hands out a scripted list of tick counts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "app/core/tick_source.h"

class ScriptedTicks : public TickSource {
 public:
  ScriptedTicks() = default;
  ScriptedTicks(std::initializer_list<uint32_t> values) : values_(values) {}
  void Push(uint32_t value) { values_.push_back(value); }
  // Every read must have been scripted: a read too many is a test fault.
  uint32_t Now() override {
    if (values_.empty()) {
      ADD_FAILURE() << "tick count read more often than scripted";
      return 0;
    }
    uint32_t v = values_.front();
    values_.pop_front();
    return v;
  }
  size_t Left() const { return values_.size(); }

 private:
  std::deque<uint32_t> values_;
};
