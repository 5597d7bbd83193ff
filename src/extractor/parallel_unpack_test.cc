/*
 * Checks, from tables of cases and without starting a thread, the two decisions that keep parallel
 * unpacking equal to unpacking in order: which earlier entry of the same name each entry waits
 * for, and which names force the whole archive to be unpacked in order.
 */
#include "extractor/parallel_unpack.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

namespace parex {
namespace {

bool same_bytes(std::string_view a, std::string_view b) { return a == b; }

// The casts matter: std::toupper is undefined for negative values other than EOF, which a plain
// char can hold.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

TEST(OrderSameNames, EachEntryWaitsForItsLatestNamesake) {
  struct Case {
    const char* what;
    std::vector<std::string_view> names;
    bool (*same)(std::string_view, std::string_view);
    std::vector<int> waits_for;
  };
  // In the chain A, B, A, A the last entry waits for index 2, not 0: the search runs backwards and
  // stops at the nearest match.
  const Case cases[] = {
      {"all different: all at once", {"A", "B", "C"}, same_bytes, {-1, -1, -1}},
      {"a chain of one name", {"A", "B", "A", "A"}, same_bytes, {-1, -1, 0, 2}},
      {"two chains interleaved", {"A", "B", "A", "B", "C", "A"}, same_bytes, {-1, -1, 0, 1, -1, 2}},
      {"case apart as bytes", {"a.txt", "A.TXT"}, same_bytes, {-1, -1}},
      {"case alike where names ignore it",
       {"a.txt", "B", "A.TXT"},
       same_ignoring_case,
       {-1, -1, 0}},
      {"none", {}, same_bytes, {}},
  };
  for (const Case& c : cases) {
    // 99 is no possible answer here, so an element left unwritten fails the comparison.
    std::vector<int> waits_for(c.names.size(), 99);
    order_same_names(c.names.data(), c.names.size(), c.same, waits_for.data());
    EXPECT_EQ(waits_for, c.waits_for) << c.what;
  }
}

TEST(NeedsOrder, WhereNoComparisonTellsWhichFileANameIs) {
  struct Case {
    std::string_view name;
    NameFolding folding;
    bool in_order;
  };
  // A tilde counts wherever names fold, a byte from 0x80 up only under kUnknown.
  const Case cases[] = {
      {"PROGRA~1.TXT", NameFolding::kExact, false},
      {"PROGRA~1.TXT", NameFolding::kSystem, true},
      {"PROGRA~1.TXT", NameFolding::kUnknown, true},
      {"\x83\x65\x83\x58\x83\x67", NameFolding::kSystem, false},
      {"\x83\x65\x83\x58\x83\x67", NameFolding::kUnknown, true},
      {"README.TXT", NameFolding::kUnknown, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_order(c.name, c.folding), c.in_order)
        << c.name << " " << static_cast<int>(c.folding);
  }
}

}  // namespace
}  // namespace parex
