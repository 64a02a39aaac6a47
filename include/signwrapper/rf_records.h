// Provider-side records. Strings are numbered from 1 as the providers number
// them; String(n) / Field(n) address them by that number.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Six strings, filled by the timestamp- and sign-information operations.
struct ProviderInfoRecord {
  std::string field[6];
  std::string& Field(int n) { return field[n - 1]; }
  const std::string& Field(int n) const { return field[n - 1]; }
};

// Seal information: strings 1 to 12, two integers, strings 13 to 19.
struct ProviderSealInfoRecord {
  std::string head[12];  // strings 1..12
  int value1 = 0;
  int value2 = 0;
  std::string tail[7];  // strings 13..19
  std::string& String(int n) { return n <= 12 ? head[n - 1] : tail[n - 13]; }
  const std::string& String(int n) const { return n <= 12 ? head[n - 1] : tail[n - 13]; }
};

// Sign-information: the seal information (strings 1..19), strings 20..27,
// then a ProviderInfoRecord (strings 28..33).
struct ProviderSignInfoRecord {
  ProviderSealInfoRecord seal;
  std::string middle[8];  // strings 20..27
  ProviderInfoRecord info;  // strings 28..33
  std::string& String(int n) {
    return n <= 19 ? seal.String(n) : n <= 27 ? middle[n - 20] : info.Field(n - 27);
  }
};

// Raw sign-information: strings 1..7, then a ProviderInfoRecord (8..13).
struct ProviderRawSignInfoRecord {
  std::string head[7];
  ProviderInfoRecord info;
  std::string& String(int n) { return n <= 7 ? head[n - 1] : info.Field(n - 7); }
};

// Sign request: eight strings.
struct ProviderSignRecord {
  std::string field[8];
  std::string& Field(int n) { return field[n - 1]; }
  const std::string& Field(int n) const { return field[n - 1]; }
};

// Verify request: eleven strings and two flags.
struct ProviderVerifyRecord {
  std::string field[11];
  bool firstFlag = false;
  bool secondFlag = false;
  std::string& Field(int n) { return field[n - 1]; }
  const std::string& Field(int n) const { return field[n - 1]; }
};

// A seal picture as GetSealImageByID fills it.
struct ProviderSealImageRecord {
  std::string secondOutput;
  std::string imageData;
  int width = 0;
  int height = 0;
};

struct ProviderImageListEntry {
  std::string text;
  std::string data;
  int value1 = 0;
  int value2 = 0;
};

typedef std::vector<std::pair<std::string, std::string>> ProviderCertList;
typedef std::vector<std::pair<std::string, int>> ProviderTrustChainList;
