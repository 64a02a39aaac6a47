#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ca_array.h"
#include "base/ca_map.h"
#include "base/ca_string.h"

namespace {

// ---- CCA_ObjArrayTemplate ----

struct GrowthCase {
  int startSize;  // reached with SetSize from an empty array
  int newSize;
  int growBy;
  int expectedCapacity;
};

TEST(CCA_ObjArrayTest, CapacityFollowsTheGrowthRule) {
  const std::vector<GrowthCase> cases = {
      {0, 1, -1, 4},          // the step is at least 4
      {0, 3, -1, 4},
      {0, 5, -1, 5},          // never below the new size
      {0, 100, -1, 100},
      {100, 101, -1, 112},    // an eighth of 100
      {100, 100, -1, 100},    // no growth without need
      {16000, 16001, -1, 17024},  // an eighth of 16000 is clamped to 1024
      {31, 32, -1, 35},       // 31 / 8 is below the minimum of 4
      {0, 1, 10, 10},         // the caller's step
      {0, 11, 10, 11},
      {100, 101, 1, 101},
      {100, 101, 0, 112},     // a step below 1 means the default
  };
  for (const GrowthCase& c : cases) {
    CCA_ObjArrayTemplate<int> array;
    ASSERT_TRUE(array.SetSize(c.startSize));
    ASSERT_EQ(c.startSize, array.GetCapacity());
    ASSERT_TRUE(array.SetSize(c.newSize, c.growBy));
    EXPECT_EQ(c.expectedCapacity, array.GetCapacity())
        << c.startSize << " -> " << c.newSize << " step " << c.growBy;
    EXPECT_EQ(c.newSize, array.GetSize());
  }
}

TEST(CCA_ObjArrayTest, AddGrowsInSteps) {
  CCA_ObjArrayTemplate<int> array;
  std::vector<int> capacities;
  for (int i = 0; i < 45; ++i) {
    ASSERT_EQ(i, array.Add(i * 3));
    if (capacities.empty() || capacities.back() != array.GetCapacity()) {
      capacities.push_back(array.GetCapacity());
    }
  }
  EXPECT_EQ((std::vector<int>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45}), capacities);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(i * 3, array[i]);
}

TEST(CCA_ObjArrayTest, NewElementsAreEmpty) {
  CCA_ObjArrayTemplate<CCA_String> strings;
  ASSERT_TRUE(strings.SetSize(20));
  for (int i = 0; i < strings.GetSize(); ++i) EXPECT_TRUE(strings[i].IsEmpty());

  // Shrinking and growing again within the capacity must not bring old values back.
  CCA_ObjArrayTemplate<int> numbers;
  for (int i = 1; i <= 8; ++i) numbers.Add(i);
  ASSERT_TRUE(numbers.SetSize(2));
  ASSERT_TRUE(numbers.SetSize(8));
  EXPECT_EQ(1, numbers[0]);
  EXPECT_EQ(2, numbers[1]);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(0, numbers[i]) << i;
}

TEST(CCA_ObjArrayTest, NegativeSizeIsRefusedAndLeavesArrayAlone) {
  CCA_ObjArrayTemplate<int> array;
  array.Add(7);
  EXPECT_FALSE(array.SetSize(-1));
  EXPECT_EQ(1, array.GetSize());
  EXPECT_EQ(7, array[0]);
}

TEST(CCA_ObjArrayTest, CopyIsIndependent) {
  CCA_ObjArrayTemplate<CCA_String> a;
  a.Add("one");
  a.Add("two");
  CCA_ObjArrayTemplate<CCA_String> b(a);
  b.SetAt(0, "changed");
  EXPECT_EQ("one", a[0].Bytes());
  EXPECT_EQ(2, b.GetCapacity());
  a = b;
  EXPECT_EQ("changed", a[0].Bytes());
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(0, a.GetCapacity());
}

// ---- CalcHashTableSize and HashKey ----

TEST(CCA_MapTest, CalcHashTableSizeIsNextPrime) {
  const std::vector<std::pair<unsigned, unsigned>> cases = {
      {0, 2},      {1, 2},      {2, 2},       {3, 3},       {4, 5},           {17, 17},
      {18, 19},    {25, 29},    {64, 67},     {100, 101},   {1000, 1009},     {65536, 65537},
      {4294967291u, 4294967291u},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, CalcHashTableSize(c.first)) << c.first;
}

TEST(CCA_MapTest, HashKeyUsesEveryByte) {
  const CCA_String a("a\0b", 3);
  const CCA_String b("a\0c", 3);
  const CCA_String prefix("a");
  EXPECT_NE(HashKey(a), HashKey(b));
  EXPECT_NE(HashKey(a), HashKey(prefix));
  EXPECT_EQ(HashKey(a), HashKey(CCA_String(std::string("a\0b", 3))));
}

// ---- CCA_ObjMap ----

TEST(CCA_MapTest, InsertReplaceLookupRemove) {
  CCA_ObjMap<CCA_String, int> map;
  EXPECT_FALSE(map.RemoveKey("missing"));  // before any table exists
  int value = -1;
  EXPECT_FALSE(map.Lookup("missing", value));

  map.SetAt("alpha", 1);
  map.SetAt(CCA_String("a\0b", 3), 2);
  map.SetAt(CCA_String("a\0c", 3), 3);
  map["beta"] = 4;
  EXPECT_EQ(4, map.GetCount());
  EXPECT_EQ(17u, map.GetHashTableSize());

  map.SetAt("alpha", 10);
  EXPECT_EQ(4, map.GetCount());
  ASSERT_TRUE(map.Lookup("alpha", value));
  EXPECT_EQ(10, value);
  ASSERT_TRUE(map.Lookup(CCA_String("a\0c", 3), value));
  EXPECT_EQ(3, value);
  EXPECT_EQ(nullptr, map.PLookup("a"));

  EXPECT_TRUE(map.RemoveKey(CCA_String("a\0b", 3)));
  EXPECT_FALSE(map.RemoveKey(CCA_String("a\0b", 3)));
  EXPECT_EQ(3, map.GetCount());
  EXPECT_EQ(nullptr, map.PLookup(CCA_String("a\0b", 3)));
  ASSERT_NE(nullptr, map.PLookup(CCA_String("a\0c", 3)));

  // operator[] on a missing key inserts a value-initialised entry.
  EXPECT_EQ(0, map["gamma"]);
  EXPECT_EQ(4, map.GetCount());

  map.RemoveAll();
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_FALSE(map.Lookup("alpha", value));
}

// Collects every entry by iteration; fails on a key seen twice.
template <class K, class V>
std::map<K, V> Iterate(const CCA_ObjMap<K, V>& map) {
  std::map<K, V> seen;
  for (CA_POSITION pos = map.GetStartPosition(); pos;) {
    K key;
    V value;
    map.GetNextAssoc(pos, key, value);
    EXPECT_TRUE(seen.emplace(key, value).second) << "visited twice";
  }
  return seen;
}

struct TableGrowthCase {
  unsigned initialSize;  // 0: InitHashTable not called
  unsigned firstTable;   // buckets after the first insertion
  // Insertion number (1-based) at which the table grows, and its new size.
  std::vector<std::pair<int, unsigned>> growth;
};

TEST(CCA_MapTest, TableGrowsWhenFullAndKeepsEveryEntry) {
  const std::vector<TableGrowthCase> cases = {
      {0, 17, {{18, 29}, {30, 43}, {44, 67}, {68, 101}, {102, 151}}},
      {5, 5, {{6, 7}, {8, 11}, {12, 17}, {18, 29}, {30, 43}}},
      {1, 2, {{3, 3}, {4, 5}, {6, 7}, {8, 11}}},
  };
  for (const TableGrowthCase& c : cases) {
    SCOPED_TRACE("initial size " + std::to_string(c.initialSize));
    CCA_ObjMap<int, int> map;
    if (c.initialSize) map.InitHashTable(c.initialSize);
    EXPECT_EQ(0u, map.GetHashTableSize());
    const int total = c.growth.back().first;
    std::vector<std::pair<int, unsigned>> observed;
    for (int i = 1; i <= total; ++i) {
      const unsigned before = map.GetHashTableSize();
      map.SetAt(i * 7919, i);
      if (i == 1) {
        EXPECT_EQ(c.firstTable, map.GetHashTableSize());
      }
      const bool grew = before != 0 && map.GetHashTableSize() != before;
      if (grew) observed.emplace_back(i, map.GetHashTableSize());
      if (grew || i == total) {
        for (int k = 1; k <= i; ++k) {
          int value = 0;
          ASSERT_TRUE(map.Lookup(k * 7919, value)) << "key " << k << " after insertion " << i;
          EXPECT_EQ(k, value);
        }
        EXPECT_EQ(static_cast<std::size_t>(i), Iterate(map).size());
      }
    }
    EXPECT_EQ(c.growth, observed);
  }
}

TEST(CCA_MapTest, IterationVisitsEveryEntryOnceAfterRemovals) {
  CCA_ObjMap<CCA_String, int> map;
  for (int i = 0; i < 200; ++i) {
    CCA_String key;
    key.Format("key%d", i);
    map.SetAt(key, i);
  }
  for (int i = 0; i < 200; i += 3) {
    CCA_String key;
    key.Format("key%d", i);
    ASSERT_TRUE(map.RemoveKey(key));
  }
  const std::map<CCA_String, int> seen = Iterate(map);
  ASSERT_EQ(static_cast<std::size_t>(map.GetCount()), seen.size());
  for (const auto& entry : seen) {
    CCA_String expected;
    expected.Format("key%d", entry.second);
    EXPECT_EQ(expected, entry.first);
    EXPECT_NE(0, entry.second % 3);
  }
  EXPECT_TRUE(Iterate(CCA_ObjMap<CCA_String, int>()).empty());
}

TEST(CCA_MapTest, CopyHoldsTheSameEntriesIndependently) {
  CCA_ObjMap<int, CCA_String> a;
  for (int i = 0; i < 40; ++i) a.SetAt(i, CCA_String(std::to_string(i)));
  CCA_ObjMap<int, CCA_String> b(a);
  b.SetAt(0, "changed");
  b.RemoveKey(1);
  EXPECT_EQ("0", a.PLookup(0)->Bytes());
  EXPECT_NE(nullptr, a.PLookup(1));
  EXPECT_EQ(39, b.GetCount());
  a = b;
  EXPECT_EQ(Iterate(b), Iterate(a));
}

}  // namespace
