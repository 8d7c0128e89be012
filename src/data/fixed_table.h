// Tables whose capacity a data file format fixes. Adding past the capacity
// raises std::length_error, which the loaders report as an error of the file;
// nothing is ever written past a table.
#pragma once

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace varnok {

// A table whose capacity the file format fixes: rows [0, count) were read in
// file order, rows past count are value-initialised. Adding to a full table
// raises std::length_error, which the loaders report as an error of the file.
template <typename T, int N>
struct FixedTable {
  static constexpr int kCapacity = N;
  std::array<T, N> rows{};
  int count = 0;

  void Add(T row) {
    if (count >= N) throw std::length_error("table full");
    rows[static_cast<size_t>(count++)] = std::move(row);
  }
  // A section read again starts its table afresh: the later values win.
  void Clear() {
    rows.fill(T{});
    count = 0;
  }
  bool Empty() const { return count == 0; }
  const T& operator[](int i) const { return rows[static_cast<size_t>(i)]; }
  T& operator[](int i) { return rows[static_cast<size_t>(i)]; }
  const T* begin() const { return rows.data(); }
  const T* end() const { return rows.data() + count; }
};

// A table too large to live inside the drive object: the same contract as
// FixedTable, with its rows on the heap.
template <typename T, int N>
struct BoundedTable {
  static constexpr int kCapacity = N;
  std::vector<T> rows;
  int count = 0;

  void Add(T row) {
    if (count >= N) throw std::length_error("table full");
    rows.push_back(std::move(row));
    ++count;
  }
  void Clear() {
    rows.clear();
    count = 0;
  }
  bool Empty() const { return count == 0; }
  const T& operator[](int i) const { return rows[static_cast<size_t>(i)]; }
  T& operator[](int i) { return rows[static_cast<size_t>(i)]; }
  const T* begin() const { return rows.data(); }
  const T* end() const { return rows.data() + count; }
};

}  // namespace varnok
