// The benchmark's result. Each row sets what the product costs against a floor that was measured beside it, and the
// budget is on their ratio, so it holds on a slow machine as on a fast one.
#pragma once

#include <optional>
#include <string_view>

namespace mirelan::bench {

enum class Unit { seconds, bytes };

struct Figures {
  double product = 0;
  double floor = 0;
};

struct Row {
  std::string_view name;
  std::string_view floor;
  Unit unit = Unit::seconds;
  std::optional<double> budget;  // none for a figure that is only shown
};

// Prints each row as it comes, since a run takes minutes.
class Table {
 public:
  Table();

  void add(const Row& row, Figures figures);
  int rows_over_budget() const { return rows_over_budget_; }

 private:
  int rows_over_budget_ = 0;
};

}  // namespace mirelan::bench
