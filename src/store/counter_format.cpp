/*
 * Parses a counter format into the text before and after its single placeholder and a zero-pad
 * width, then formats numbers and reads them back. Parse rejects a format with no braces, with
 * unbalanced or nested braces, with a brace after the placeholder, or with a placeholder other
 * than n or n:0W. NumberOf inverts Format exactly by formatting the number it read and comparing
 * the result.
 */
#include "store/counter_format.h"

#include <charconv>

namespace pellar {
namespace {

constexpr int kMaxWidth = 19;  // an int64 has at most 19 digits

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// The width of a placeholder's inside ("n" or "n:0W"): 0 for plain n, -1 when it is not one.
int PlaceholderWidth(const std::string& inside) {
  if (inside == "n") return 0;
  // "n:0" plus at least one digit makes 4 the shortest valid inside, so "n:0" and "n:" alone are
  // rejected here.
  if (inside.size() < 4 || inside.compare(0, 3, "n:0") != 0) return -1;
  int width = 0;
  const char* digits = inside.data() + 3;
  const char* end = inside.data() + inside.size();
  auto [stop, problem] = std::from_chars(digits, end, width);
  // The digits start after "n:0", so "n:06" gives 6 and "n:012" gives 12; stop != end rejects
  // trailing text such as "n:06x", and "n:00" gives 0, which fails width < 1.
  if (problem != std::errc() || stop != end || width < 1 || width > kMaxWidth) return -1;
  return width;
}

}  // namespace

std::optional<CounterFormat> CounterFormat::Parse(const std::string& format, std::string* error) {
  const std::string quoted = "counter format \"" + format + "\"";
  std::size_t open = format.find('{');
  std::size_t close = format.find('}');
  if (open == std::string::npos && close == std::string::npos) {
    Fail(error, quoted + " has no {n} or {n:0W} for the number");
    return std::nullopt;
  }
  // The second find catches "{{n}", where another brace opens before the first close; find returns
  // npos when there is none, and npos is never below close.
  if (open == std::string::npos || close == std::string::npos || close < open || format.find('{', open + 1) < close) {
    Fail(error, quoted + " has unbalanced braces");
    return std::nullopt;
  }
  if (format.find_first_of("{}", close + 1) != std::string::npos) {
    Fail(error, quoted + " has more than one placeholder or a stray brace: the number goes in once");
    return std::nullopt;
  }
  const std::string inside = format.substr(open + 1, close - open - 1);
  const int width = PlaceholderWidth(inside);
  if (width < 0) {
    Fail(error, quoted + ": \"{" + inside + "}\" is not {n} or {n:0W} with W from 1 to 19");
    return std::nullopt;
  }
  CounterFormat parsed;
  parsed.text_ = format;
  parsed.before_ = format.substr(0, open);
  parsed.after_ = format.substr(close + 1);
  parsed.width_ = width;
  return parsed;
}

std::string CounterFormat::Format(std::int64_t n) const {
  std::string digits = std::to_string(n);
  // With width 6, n = 42 becomes "000042"; a seven-digit n is left as it is.
  if (static_cast<int>(digits.size()) < width_) digits.insert(0, width_ - digits.size(), '0');
  return before_ + digits + after_;
}

bool CounterFormat::Fits(std::int64_t n) const {
  return width_ == 0 || static_cast<int>(std::to_string(n).size()) <= width_;
}

std::optional<std::int64_t> CounterFormat::NumberOf(const std::string& text) const {
  // The text must be longer than the fixed parts together, so at least one character lies where
  // the number goes.
  if (text.size() <= before_.size() + after_.size() || text.compare(0, before_.size(), before_) != 0 ||
      text.compare(text.size() - after_.size(), after_.size(), after_) != 0)
    return std::nullopt;
  const char* digits = text.data() + before_.size();
  const char* end = text.data() + text.size() - after_.size();
  std::int64_t n = 0;
  auto [stop, problem] = std::from_chars(digits, end, n);
  // Formatting again rejects forms Format never makes: with {n:06}, "42" and "0000042"; with {n},
  // "007". "CAM1-000042" under "CAM1-{n:06}" gives 42, which formats back to the same text.
  if (problem != std::errc() || stop != end || n < 0 || Format(n) != text) return std::nullopt;
  return n;
}

bool CheckCounterFormat(const std::string& format, std::string* error) {
  return CounterFormat::Parse(format, error).has_value();
}

std::string FormatCounterValue(const std::string& format, std::int64_t n) {
  // The format is parsed again on every call.
  std::optional<CounterFormat> parsed = CounterFormat::Parse(format, nullptr);
  return parsed ? parsed->Format(n) : std::string();
}

}  // namespace pellar
