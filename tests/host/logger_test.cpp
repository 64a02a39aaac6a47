#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "zmofdapi/zm_logger.h"

namespace {

using oestest::FsPath;

// Counts how often the logger formats a message.
class CountingLogger : public ZMLogger {
 public:
  std::atomic<int> formats{0};

 protected:
  std::string FormatMessage(const char* format, va_list args) override {
    ++formats;
    return ZMLogger::FormatMessage(format, args);
  }
};

std::string ReadAll(const std::string& path) {
  std::ifstream file(FsPath(path), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::make_unique<oestest::TempDir>("zmlogger_test");
    m_path = m_dir->File("log.txt");
    m_logger.SetStderr(false);
    m_logger.SetCapture(true);
    ASSERT_TRUE(m_logger.OpenFile(m_path));
  }
  // The file closes before its folder goes: Windows removes no folder with
  // an open file inside.
  void TearDown() override { m_logger.CloseFile(); }

  std::unique_ptr<oestest::TempDir> m_dir;
  std::string m_path;
  CountingLogger m_logger;
};

// Every combination of threshold and level: written exactly when the level is
// at or below the threshold, and a suppressed call formats nothing.
TEST_F(LoggerTest, ThresholdDecidesBeforeFormatting) {
  for (int threshold = 0; threshold <= 4; ++threshold) {
    for (int level = 0; level <= 4; ++level) {
      SCOPED_TRACE("threshold " + std::to_string(threshold) + " level " + std::to_string(level));
      m_logger.SetThreshold(threshold);
      m_logger.Clear();
      m_logger.formats = 0;
      m_logger.Log(level, "%s", "x");
      const bool written = level <= threshold;
      EXPECT_EQ(m_logger.formats, written ? 1 : 0);
      EXPECT_EQ(m_logger.Lines().size(), written ? 1u : 0u);
    }
  }
}

TEST_F(LoggerTest, DefaultThresholdIsInfo) {
  EXPECT_EQ(m_logger.GetThreshold(), ZMLOG_INFO);
  m_logger.LogDebug("%s", "debug text");
  m_logger.Log(ZMLOG_TRACE, "%s", "trace text");
  EXPECT_EQ(m_logger.formats, 0);
  EXPECT_TRUE(m_logger.Lines().empty());
  EXPECT_EQ(ReadAll(m_path), "");

  m_logger.LogInfo("%s", "info text");
  EXPECT_EQ(m_logger.formats, 1);
  EXPECT_EQ(SplitLines(ReadAll(m_path)).size(), 1u);
}

TEST_F(LoggerTest, EachEntryPointWritesItsLevel) {
  m_logger.SetThreshold(ZMLOG_TRACE);
  m_logger.LogError("e%d", 0);
  m_logger.LogWarning("w%d", 1);
  m_logger.LogInfo("i%d", 2);
  m_logger.LogDebug("d%d", 3);
  m_logger.Log(4, "t%d", 4);
  m_logger.Log(9, "o%d", 9);    // outside 0..4: info
  m_logger.Log(-1, "n%d", -1);  // likewise

  const std::vector<std::pair<int, std::string>> expected = {
      {0, "e0"}, {1, "w1"}, {2, "i2"}, {3, "d3"}, {4, "t4"}, {2, "o9"}, {2, "n-1"}};
  const char* words[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  const std::vector<ZMLogLine> lines = m_logger.Lines();
  const std::vector<std::string> fileLines = SplitLines(ReadAll(m_path));
  ASSERT_EQ(lines.size(), expected.size());
  ASSERT_EQ(fileLines.size(), expected.size());
  const std::regex timePrefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].level, expected[i].first);
    EXPECT_EQ(lines[i].text, expected[i].second);
    EXPECT_TRUE(std::regex_search(fileLines[i], timePrefix)) << fileLines[i];
    EXPECT_THAT(fileLines[i], ::testing::EndsWith(std::string(" ") + words[expected[i].first] + " " +
                                                  expected[i].second));
  }
}

TEST_F(LoggerTest, OutOfRangeLevelsFollowTheInfoThreshold) {
  m_logger.SetThreshold(ZMLOG_WARNING);
  m_logger.Log(9, "%s", "hidden");
  m_logger.Log(-3, "%s", "hidden");
  EXPECT_EQ(m_logger.formats, 0);
  EXPECT_TRUE(m_logger.Lines().empty());
}

// An argument is never read as a format, and the text is written literally.
TEST_F(LoggerTest, PercentInArgumentIsWrittenLiterally) {
  const char* outside = "100% %s %n %d%%";
  m_logger.LogInfo("%s", outside);
  ASSERT_EQ(m_logger.Lines().size(), 1u);
  EXPECT_EQ(m_logger.Lines()[0].text, outside);
  EXPECT_THAT(ReadAll(m_path), ::testing::EndsWith(std::string(" INFO ") + outside + "\n"));
}

TEST_F(LoggerTest, OneLinePerCallWhateverTheMessage) {
  m_logger.LogInfo("%s", "first\nsecond\r\nthird");
  m_logger.LogInfo("%s", "ends with a break\n");
  m_logger.LogInfo("%s", "");
  const std::vector<std::string> fileLines = SplitLines(ReadAll(m_path));
  ASSERT_EQ(fileLines.size(), 3u);
  EXPECT_THAT(fileLines[0], ::testing::EndsWith(" INFO first second  third"));
  EXPECT_THAT(fileLines[1], ::testing::EndsWith(" INFO ends with a break"));
  EXPECT_THAT(fileLines[2], ::testing::EndsWith(" INFO "));
  // The capture keeps what the caller formatted.
  EXPECT_EQ(m_logger.Lines()[0].text, "first\nsecond\r\nthird");
}

TEST_F(LoggerTest, LongMessagesAreWrittenWhole) {
  const std::string big(70000, 'q');
  m_logger.LogError("<%s|%d>", big.c_str(), 5);
  ASSERT_EQ(m_logger.Lines().size(), 1u);
  EXPECT_EQ(m_logger.Lines()[0].text, "<" + big + "|5>");
  EXPECT_THAT(ReadAll(m_path), ::testing::EndsWith(" ERROR <" + big + "|5>\n"));
}

// The file is opened for appending, once: lines keep going to the same file
// even after it is renamed (on Windows too, where renaming an open file needs
// it to be shared for deletion).
TEST_F(LoggerTest, FileSinkAppendsAndStaysOpen) {
  m_logger.CloseFile();
  {
    std::ofstream earlier(FsPath(m_path), std::ios::binary);
    earlier << "earlier content\n";
  }
  ASSERT_TRUE(m_logger.OpenFile(m_path));
  m_logger.LogInfo("%s", "one");
  std::error_code renamed;
  std::filesystem::rename(FsPath(m_path), FsPath(m_path + ".moved"), renamed);
  ASSERT_FALSE(renamed) << renamed.message();
  m_logger.LogInfo("%s", "two");

  EXPECT_FALSE(std::filesystem::exists(FsPath(m_path))) << "the logger reopened its file";
  const std::vector<std::string> lines = SplitLines(ReadAll(m_path + ".moved"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier content");
  EXPECT_THAT(lines[1], ::testing::EndsWith(" INFO one"));
  EXPECT_THAT(lines[2], ::testing::EndsWith(" INFO two"));
}

// A missing folder, an empty path, and a path with a zero byte inside whose
// first part names the open log file: none opens a file, and the earlier file
// is closed.
TEST_F(LoggerTest, UnopenableFileIsReported) {
  const std::string paths[] = {m_dir->File("no/such/dir/log.txt"), "", m_path + std::string("\0.other", 7)};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(m_logger.OpenFile(m_path));
    EXPECT_FALSE(m_logger.OpenFile(path));
    m_logger.LogInfo("%s", "still captured");
  }
  EXPECT_EQ(m_logger.Lines().size(), 3u);
  EXPECT_EQ(ReadAll(m_path), "");
}

// A folder whose name is not ASCII: on Windows that needs the UTF-16 file API.
TEST_F(LoggerTest, FilePathIsUtf8) {
  const std::string folder = m_dir->File("\xE6\x97\xA5\xE5\xBF\x97 Prot\xC3\xB6kolle");
  ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
  const std::string path = folder + "/\xE8\xAE\xB0\xE5\xBD\x95.log";
  ASSERT_TRUE(m_logger.OpenFile(path));
  m_logger.LogInfo("%s", "one");
  m_logger.CloseFile();
  EXPECT_THAT(ReadAll(path), ::testing::EndsWith(" INFO one\n"));
}

TEST_F(LoggerTest, StderrSinkIsOnByDefault) {
  ZMLogger fresh;
  ::testing::internal::CaptureStderr();
  fresh.LogWarning("to %s", "stderr");
  fresh.SetStderr(false);
  fresh.LogWarning("%s", "not to stderr");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::EndsWith(" WARN to stderr\n"));
  EXPECT_EQ(SplitLines(err).size(), 1u);
}

TEST_F(LoggerTest, CaptureCanBeTurnedOff) {
  m_logger.SetCapture(false);
  m_logger.LogInfo("%s", "file only");
  EXPECT_TRUE(m_logger.Lines().empty());
  EXPECT_EQ(SplitLines(ReadAll(m_path)).size(), 1u);
}

TEST_F(LoggerTest, CaptureIsOffByDefault) {
  ZMLogger fresh;
  fresh.SetStderr(false);
  fresh.LogError("%s", "not kept");
  EXPECT_TRUE(fresh.Lines().empty());
  fresh.SetCapture(true);
  fresh.LogError("%s", "kept");
  ASSERT_EQ(fresh.Lines().size(), 1u);
  EXPECT_EQ(fresh.Lines()[0].text, "kept");
}

// The capture is a ring: the newest lines stay, in order, however many are
// written; lowering the limit drops the oldest at once, and 0 keeps none.
TEST_F(LoggerTest, CaptureKeepsTheLastLines) {
  EXPECT_EQ(m_logger.CaptureLimit(), ZMLogger::kDefaultCaptureLimit);
  m_logger.SetCaptureLimit(3);
  for (int i = 1; i <= 7; ++i) m_logger.LogInfo("line %d", i);
  auto texts = [this] {
    std::vector<std::string> out;
    for (const ZMLogLine& line : m_logger.Lines()) out.push_back(line.text);
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
  m_logger.SetCaptureLimit(2);
  EXPECT_EQ(texts(), (std::vector<std::string>{"line 6", "line 7"}));
  m_logger.SetCaptureLimit(0);
  m_logger.LogInfo("%s", "dropped");
  EXPECT_TRUE(m_logger.Lines().empty());
  EXPECT_EQ(SplitLines(ReadAll(m_path)).size(), 8u);  // the file sink has every line
}

// Lines from many threads never mix.
TEST_F(LoggerTest, ConcurrentCallsWriteWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  const std::string payload(300, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) m_logger.LogInfo("t%d %s", t, payload.c_str());
    });
  }
  for (auto& thread : threads) thread.join();

  const std::vector<std::string> lines = SplitLines(ReadAll(m_path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kCalls));
  const std::regex whole(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} INFO t\d z{300}$)");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(m_logger.Lines().size(), static_cast<size_t>(kThreads * kCalls));
}

}  // namespace
