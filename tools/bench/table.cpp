/*
 * Prints the table line by line, with one format string for the heading and the rows so that their
 * columns agree.
 */
#include "table.hpp"

#include <cstdio>
#include <string>

#include <fmt/core.h>

namespace mirelan::bench {
namespace {

constexpr std::string_view columns = "{:<42} {:>10} {:>10}  {:<26} {:>6} {:>6}{}\n";

// Turns 0.0015 s into "1.50 ms", and 1572864 bytes into "1.5 MiB".
std::string with_unit(double value, Unit unit) {
  if (unit == Unit::seconds) return fmt::format("{:.2f} ms", value * 1000);
  return value < 1 << 20 ? fmt::format("{:.0f} B", value) : fmt::format("{:.1f} MiB", value / (1 << 20));
}

}  // namespace

Table::Table() { fmt::print(columns, "row", "measured", "floor", "", "ratio", "budget", ""); }

void Table::add(const Row& row, Figures figures) {
  // With 2.5 ms over a floor of 2 ms the ratio is 1.25, which a budget of 1.2 refuses. A floor of
  // zero gives infinity or NaN, and neither passes the comparison.
  const double ratio = figures.product / figures.floor;
  const bool within_budget = !row.budget || ratio <= *row.budget;  // and so not when there was no floor to divide by
  if (!within_budget) ++rows_over_budget_;
  fmt::print(columns, row.name, with_unit(figures.product, row.unit), with_unit(figures.floor, row.unit), row.floor,
             fmt::format("{:.2f}", ratio), row.budget ? fmt::format("{}", *row.budget) : "-",
             within_budget ? "" : "  OVER");
  std::fflush(stdout);
}

}  // namespace mirelan::bench
