/*
 * Compares port names so that runs of digits order as numbers and other characters by their byte
 * value.
 */
#include "provision/port_order.h"

#include <cctype>

namespace pellar {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The run of digits at `at`, without its leading zeros; `at` moves past it.
std::string DigitRun(const std::string& text, std::size_t& at) {
  while (at < text.size() && text[at] == '0' && at + 1 < text.size() && IsDigit(text[at + 1])) ++at;
  const std::size_t begin = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return text.substr(begin, at - begin);
}

}  // namespace

bool PortBefore(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::string left = DigitRun(a, i);
      const std::string right = DigitRun(b, j);
      // Without leading zeros, a shorter run is the smaller number: "9" before "10".
      if (left.size() != right.size()) return left.size() < right.size();
      if (left != right) return left < right;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // The name with fewer characters left orders first: "1-2" before "1-2.1".
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  // Names equal in value differ only in leading zeros; the plain comparison keeps two different
  // names from comparing equal.
  return a < b;  // "1-02" and "1-2": still one order
}

}  // namespace pellar
