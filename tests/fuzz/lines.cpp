/*
 * Splits a script into lines and mutates it line by line, borrowing words and arguments from the
 * target's seeds. The seeds must hold at least one line each, since a spare is picked by a
 * remainder of the line count.
 */
#include "fuzz/lines.hpp"

#include <random>
#include <string>
#include <tuple>

#include "base/text.hpp"
#include "fuzz/target.hpp"

namespace mirelan::fuzz {
namespace {

std::string spare_line(std::mt19937& random) {
  static const std::vector<Bytes> scripts = seeds();
  const std::vector<std::string_view> lines = lines_of(scripts[random() % scripts.size()]);
  return std::string(lines[random() % lines.size()]);
}

std::string paired_anew(std::string_view word_from, std::string_view argument_from) {
  // "/topic news" and "/msg bob hi" give "/topic bob hi".
  return std::string(split_once(word_from, ' ').first).append(" ").append(split_once(argument_from, ' ').second);
}

}  // namespace

std::vector<std::string_view> lines_of(ByteView input) {
  std::vector<std::string_view> lines;
  // The views point into the input, which must outlive them. "a\n\nb\n" gives "a", "" and "b",
  // with no empty line at the end.
  for (std::string_view rest = text_of(input); !rest.empty();) {
    std::tie(lines.emplace_back(), rest) = split_once(rest, '\n');
  }
  return lines;
}

size_t mutate_lines(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  std::mt19937 random(seed);
  std::string script;
  const auto add = [&](std::string_view line) { script.append(line).append("\n"); };
  for (const std::string_view line : lines_of({data, size})) {
    switch (random() % 16) {
      case 0: break;
      case 1: add(paired_anew(line, spare_line(random))); break;
      case 2: add(text_of(mutate_bytes(bytes_of(line)))); break;
      case 3: add(spare_line(random)); [[fallthrough]];
      default: add(line);
    }
  }
  const std::string spare = spare_line(random);
  add(random() % 2 == 0 ? paired_anew(spare, spare_line(random)) : text_of(mutate_bytes(bytes_of(spare))));
  // The lines are views into data, so it is overwritten only now; a long script is cut at
  // max_size.
  return script.copy(reinterpret_cast<char*>(data), max_size);
}

}  // namespace mirelan::fuzz
