// The laws of a three-way order over a sample: irreflexive, antisymmetric, and transitive in
// both its "less" and its "equivalent" relation, so that sorting and searching by it work.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

template <typename T, typename Compare, typename Name>
void ExpectStrictWeakOrder(const std::vector<T>& sample, Compare compare, Name name) {
  const std::size_t n = sample.size();
  std::vector<int> order(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const int c = compare(sample[i], sample[j]);
      order[i * n + j] = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
  int failures = 0;
  const auto fail = [&](const std::string& law, std::size_t i, std::size_t j, std::size_t k) {
    ADD_FAILURE() << law << ": " << name(sample[i]) << " / " << name(sample[j]) << " / " << name(sample[k]);
    return ++failures > 5;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (order[i * n + i] != 0 && fail("irreflexive", i, i, i)) return;
    for (std::size_t j = 0; j < n; ++j) {
      if (order[i * n + j] != -order[j * n + i] && fail("antisymmetric", i, j, j)) return;
      for (std::size_t k = 0; k < n; ++k) {
        const int ij = order[i * n + j], jk = order[j * n + k], ik = order[i * n + k];
        if (ij < 0 && jk < 0 && ik >= 0 && fail("transitive less", i, j, k)) return;
        if (ij == 0 && jk == 0 && ik != 0 && fail("transitive equivalence", i, j, k)) return;
      }
    }
  }
}
