/*
 * Recovers the fixed text and number offsets of a control, so that it can be rebuilt by joining
 * strings. Find learns them from a function's output: it splits one sample at its runs of digits,
 * then keeps the first split with which Make reproduces every sample. FromTerminfo reads the same
 * form straight from a format string, without running it. Both answer a form with `numbers` 0 when
 * nothing fits, which callers must check before using Make.
 */
#include "platform/terminal_codes.h"

#include <algorithm>

namespace qy {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers a form is tried with: every count of digits, and the range's ends.
std::vector<int> Samples(int most) {
  std::vector<int> samples;
  // The range's ends can repeat a fixed entry or fall below 1, so each number is screened: a
  // `most` of 100 gives 1, 2, 9, 10, 11, 99, 100.
  for (int n : {1, 2, 9, 10, 11, 99, 100, 101, most - 1, most}) {
    if (n >= 1 && n <= most && std::find(samples.begin(), samples.end(), n) == samples.end())
      samples.push_back(n);
  }
  return samples;
}

}  // namespace

DecimalForm DecimalForm::Find(const std::function<std::string(int, int)>& make, int numbers,
                              int most_first, int most_second) {
  const bool two = numbers == 2;
  const int first = most_first;
  const int second = two ? most_second : 0;
  const std::string sample = make(first, second);
  // The runs of digits in the sample: where the numbers may stand.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < sample.size();) {
    if (!IsDigit(sample[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < sample.size() && IsDigit(sample[end])) ++end;
    // A longer run cannot be a number within 999, and leaving it out keeps stoi from overflowing;
    // it stays part of the fixed text.
    if (end - i <= 3) runs.emplace_back(i, end);
    i = end;
  }
  struct Made {
    int first;
    int second;
    std::string text;
  };
  std::vector<Made> made;
  for (int a : Samples(most_first)) {
    if (!two) {
      made.push_back({a, 0, make(a, 0)});
      continue;
    }
    for (int b : Samples(most_second)) made.push_back({a, b, make(a, b)});
  }
  const auto value = [&](std::pair<size_t, size_t> run) {
    return std::stoi(sample.substr(run.first, run.second - run.first));
  };
  // Each written number must stay within 0 to 999 over its whole range.
  const auto in_range = [](int add, int most) { return 1 + add >= 0 && most + add <= 999; };
  const auto follows = [&](const DecimalForm& form) {
    for (const Made& m : made) {
      if (form.Make(m.first, m.second) != m.text) return false;
    }
    return true;
  };
  DecimalForm form;
  form.numbers = numbers;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!two) {
      form.text = {sample.substr(0, runs[i].first), sample.substr(runs[i].second), ""};
      form.add = {value(runs[i]) - first, 0};
      if (in_range(form.add[0], most_first) && follows(form)) return form;
      continue;
    }
    for (size_t j = i + 1; j < runs.size(); ++j) {
      for (const bool swapped : {false, true}) {
        form.swapped = swapped;
        form.text = {sample.substr(0, runs[i].first),
                     sample.substr(runs[i].second, runs[j].first - runs[i].second),
                     sample.substr(runs[j].second)};
        // What the sample shows less what went in: for 24 and 80, a sample with 23 and 79 gives -1
        // and -1 unswapped. Swapped it gives -57 and 55, refused because 1 - 57 is negative.
        form.add = {value(runs[i]) - (swapped ? second : first),
                    value(runs[j]) - (swapped ? first : second)};
        if (in_range(form.add[0], swapped ? most_second : most_first) &&
            in_range(form.add[1], swapped ? most_first : most_second) && follows(form)) {
          return form;
        }
      }
    }
  }
  // `form` still holds `numbers` and the last trial's text, so a fresh one reports the failure.
  return DecimalForm{};
}

DecimalForm DecimalForm::FromTerminfo(std::string_view format, int numbers) {
  DecimalForm form;
  bool increment = false;
  int written = 0;  // numbers met so far
  std::array<int, 2> order{};
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      if (format[i] == '$' && i + 1 < format.size() && format[i + 1] == '<') return {};
      text.push_back(format[i]);
      continue;
    }
    const std::string_view rest = format.substr(i + 1);
    if (rest.starts_with("%")) {
      text.push_back('%');
      i += 1;
    } else if (rest.starts_with("i") && written == 0 && !increment) {
      increment = true;
      i += 1;
    } else if ((rest.starts_with("p1%d") || (numbers == 2 && rest.starts_with("p2%d"))) &&
               written < numbers) {
      const int which = rest[1] - '1';
      // The same parameter twice would leave the other number out, a shape Make cannot write.
      if (written == 1 && order[0] == which) return {};
      order[static_cast<size_t>(written)] = which;
      form.text[static_cast<size_t>(written)] = std::move(text);
      text.clear();
      ++written;
      // Skips the four characters after the percent sign; the loop's own step passes the sign
      // itself.
      i += 4;
    } else {
      return {};
    }
  }
  if (written != numbers) return {};
  form.text[static_cast<size_t>(written)] = std::move(text);
  form.numbers = numbers;
  form.swapped = numbers == 2 && order[0] == 1;
  // Terminfo is given 4 for row 5: %i raises it back to 5 (add 0), and without %i the 4 is written
  // (add -1).
  form.add = {increment ? 0 : -1, numbers == 2 ? (increment ? 0 : -1) : 0};
  return form;
}

std::string DecimalForm::Make(int first, int second) const {
  std::string out = text[0];
  out += std::to_string((swapped ? second : first) + add[0]);
  out += text[1];
  if (numbers == 2) {
    out += std::to_string((swapped ? first : second) + add[1]);
    out += text[2];
  }
  return out;
}

}  // namespace qy
