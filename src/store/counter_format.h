#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellar {

// A counter's format: text with one placeholder for the number, "{n}" or "{n:0W}" (n padded with
// zeros to W digits), e.g. "CAM1-{n:06}". Braces appear nowhere else, so a format is never
// ambiguous about where the number goes.
class CounterFormat {
 public:
  // Nullopt, with the reason in *error, for anything but one valid placeholder.
  static std::optional<CounterFormat> Parse(const std::string& format, std::string* error);

  // The value for n (n >= 0); a number wider than W is not cut.
  std::string Format(std::int64_t n) const;
  // Whether n's digits fit the width, so that the value is as wide as every other (plain {n}
  // fits any n).
  bool Fits(std::int64_t n) const;
  // The n whose value this text is, or nullopt: exactly the text Format(n) makes.
  std::optional<std::int64_t> NumberOf(const std::string& text) const;
  const std::string& text() const { return text_; }
  const std::string& before() const { return before_; }
  const std::string& after() const { return after_; }
  int width() const { return width_; }

 private:
  CounterFormat() = default;
  std::string text_;
  std::string before_;
  std::string after_;
  int width_ = 0;
};

// Checks a format; false with the reason in *error.
bool CheckCounterFormat(const std::string& format, std::string* error);
// n formatted, or empty when the format is not valid.
std::string FormatCounterValue(const std::string& format, std::int64_t n);

}  // namespace pellar
