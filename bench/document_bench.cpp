// Documents at scale, as whole processes: `oeshost ofd sign` and `ofd verify`
// of documents of three sizes (a few large entries each, made here when the
// benchmark runs), each beside the physical limits of the same work on the
// same bytes in the same run: a copy of the package (cp), inflating it
// (unzip -p), SM3 of the inflated bytes (openssl dgst -sm3), the two in a
// pipe, and the limit the goals are judged against: inflating every entry
// and digesting it with SM3 in one process (libzip and OpenSSL, this
// program run with --limit). Each row is the fastest of its runs (wall time,
// from the start of the process to its end) and the peak resident set of the
// process, as the system accounts it when the process is reaped.
//
// "1 core" runs are pinned to the first processor the benchmark may use;
// "N cores" runs to the first N, N at most the processors there are and
// the document's entries (a document's entries are its unit of parallel
// work), and such that the entries fill rounds of N at least four-fifths.
//
//   oes_bench_documents            40, 160 and 640 MiB in 8 MiB entries, 3 runs each
//   oes_bench_documents --once     2, 4 and 8 MiB in 512 KiB entries, 1 run each (CI)
//   oes_bench_documents --limit F  (internal) the in-process inflate-and-SM3 of F
// OES_BENCH_OESHOST names another oeshost program to time (an earlier build,
// for a before and after).
#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "large_document.h"
#include "softoes_fixture.h"
#include "test_support.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr char kPinVariable[] = "OES_BENCH_PIN";

// Inflates every entry of the archive and digests it with SM3: the least
// the work of verifying (or signing) the document's bytes can cost.
int Limit(const char* path) {
  int code = 0;
  zip_t* archive = zip_open(path, ZIP_RDONLY, &code);
  if (!archive) return 1;
  std::vector<char> buffer(256 * 1024);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) return 1;
    EVP_DigestInit_ex(context.get(), EVP_sm3(), nullptr);
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer.data(), buffer.size())) > 0) {
      EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    zip_fclose(file);
    if (got < 0) return 1;
  }
  zip_close(archive);
  return 0;
}

struct Measure {
  double seconds = std::numeric_limits<double>::infinity();  // the fastest run
  double peakMiB = 0;                                        // the largest peak over the runs
  int status = 0;
};

// The processors this process may use, in order.
std::vector<int> Processors() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

class Runner {
 public:
  Runner(int runs, std::vector<std::string> env) : m_runs(runs), m_env(std::move(env)) {}

  // `args` run `runs` times on the first `cores` processors, standard
  // output to `out` (or nowhere).
  Measure Run(const std::vector<std::string>& args, std::size_t cores, const std::string& out = "") const {
    Measure measure;
    for (int run = 0; run < m_runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = fork();
      if (pid < 0) Fail("fork");
      if (pid == 0) Child(args, cores, out);
      int status = 0;
      struct rusage usage {};
      while (wait4(pid, &status, 0, &usage) < 0) {
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      measure.seconds = std::min(measure.seconds, seconds);
      measure.peakMiB = std::max(measure.peakMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);
      measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return measure;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::exit(2);
  }

  [[noreturn]] void Child(const std::vector<std::string>& args, std::size_t cores, const std::string& out) const {
    const std::vector<int> cpus = Processors();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < cores && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
    sched_setaffinity(0, sizeof set, &set);
    const int sink = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(sink, 1);
    dup2(null, 2);
    for (const std::string& variable : m_env) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  int m_runs;
  std::vector<std::string> m_env;
};

struct Size {
  std::size_t entries;
  std::uint64_t entryBytes;
  double MiB() const { return static_cast<double>(entries * entryBytes) / kMiB; }
};

struct Row {
  std::string what;
  Measure measure;
  double goal = 0;  // the largest ratio to the limit; 0: none
};

std::string Format(const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--limit") == 0) return Limit(argv[2]);
  const bool once = argc == 2 && std::strcmp(argv[1], "--once") == 0;
  if (argc > 1 && !once) {
    std::fprintf(stderr, "usage: %s [--once]\n", argv[0]);
    return 2;
  }
  const std::vector<Size> sizes = once ? std::vector<Size>{{4, 512 * 1024}, {8, 512 * 1024}, {16, 512 * 1024}}
                                       : std::vector<Size>{{5, 8u << 20}, {20, 8u << 20}, {80, 8u << 20}};
  const std::size_t processors = Processors().size();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured

  // A softoes store and the environment every oeshost run gets.
  softoes_test::TestStore store;
  oeshosttest::TempDir dir;
  const Runner runner(once ? 1 : 3,
                      {"SOFTOES_DIR=" + store.dir().string(), std::string("OES_HOME=") + SOFTOES_LIBRARY_PATH,
                       std::string(kPinVariable) + "=" + softoes_test::kSignerPin, "OES_TRACE="});
  const char* other = std::getenv("OES_BENCH_OESHOST");
  const std::string oeshost = other && *other ? other : OESHOST_PROGRAM_PATH;
  const std::string self = argv[0];

  std::printf("Documents: whole processes, fastest of %d run(s); peak resident set of the process.\n", once ? 1 : 3);
  std::printf("limit = inflate and SM3 of every entry in one process on 1 core (libzip, OpenSSL)\n");
  std::printf("oeshost: %s\n\n", oeshost.c_str());
  std::printf("%-40s %10s %10s %9s  %s\n", "row", "time", "peak", "ratio", "goal (ratio to the limit)");

  struct Peaks {
    double first = 0;
    double last = 0;
  };
  Peaks signPeaks[2];
  Peaks verifyPeaks[2];
  bool allUnder = true;
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    const Size& size = sizes[s];
    const std::string tag = Format("%.0f MiB", size.MiB());
    const std::string unsignedPath = dir.File("doc-" + std::to_string(s) + ".ofd");
    oeshosttest::WriteLargeDocument(unsignedPath, oeshosttest::SmallDocument(2), size.entries, size.entryBytes);
    const std::string signedPath = dir.File("signed-" + std::to_string(s) + ".ofd");
    const std::string out = dir.File("out.ofd");
    const std::vector<std::string> sign = {oeshost,      "--pin-env", kPinVariable,   "ofd",     "sign",
                                           unsignedPath, "--seal",    store.sealV4(), "--page",  "1",
                                           "--at",       "20,20",     "--out",        signedPath};
    if (runner.Run(sign, processors).status != 0) {
      std::fprintf(stderr, "oeshost ofd sign failed on %s\n", unsignedPath.c_str());
      return 1;
    }
    std::vector<std::string> signAgain = sign;
    signAgain.back() = out;
    const std::vector<std::string> verify = {oeshost, "ofd", "verify", signedPath};
    const std::string inflated = dir.File("inflated.bin");
    runner.Run({"unzip", "-p", signedPath}, processors, inflated);
    // N cores for the N-core rows: as many as there are, but no more than
    // the entries fill in rounds of N at least four-fifths full (20 entries
    // take 2 rounds on 15 cores or on 10 alike).
    std::size_t cores = std::min(processors, size.entries);
    while (cores > 1 && size.entries * 5 < (size.entries + cores - 1) / cores * cores * 4) --cores;

    const Measure limit = runner.Run({self, "--limit", signedPath}, 1);
    std::vector<Row> rows = {
        {"cp", runner.Run({"cp", signedPath, dir.File("copy.ofd")}, 1)},
        {"unzip -p", runner.Run({"unzip", "-p", signedPath}, 1)},
        {"openssl dgst -sm3 (inflated)", runner.Run({"openssl", "dgst", "-sm3", inflated}, 1)},
        {"unzip -p | openssl dgst -sm3",
         runner.Run({"sh", "-c", "unzip -p \"$0\" | openssl dgst -sm3", signedPath}, 1)},
        {"limit", limit},
        {"ofd sign, 1 core", runner.Run(signAgain, 1), 1.1},
        {"ofd verify, 1 core", runner.Run(verify, 1), 1.0},
        {"ofd sign, " + std::to_string(cores) + " cores", runner.Run(signAgain, cores), 1.5 / cores},
        {"ofd verify, " + std::to_string(cores) + " cores", runner.Run(verify, cores), 1.5 / cores},
    };
    std::printf("-- %s in %zu entries (%s entries)\n", tag.c_str(), size.entries,
                Format("%.1f MiB", static_cast<double>(size.entryBytes) / kMiB).c_str());
    for (const Row& row : rows) {
      const double ratio = row.measure.seconds / limit.seconds;
      std::string goal;
      if (row.goal > 0) {
        goal = Format("<= %.2fx ", row.goal) + (ratio <= row.goal ? "met" : "MISSED");
        goal += row.measure.peakMiB < 64 ? "; peak < 64 MiB met" : "; peak < 64 MiB MISSED";
        allUnder &= row.measure.peakMiB < 64;
      }
      if (row.measure.status > 2) goal += Format(" (exit status %.0f)", static_cast<double>(row.measure.status));
      std::printf("%-40s %8.3f s %6.1f MiB %8.2fx  %s\n", (row.what + ", " + tag).c_str(), row.measure.seconds,
                  row.measure.peakMiB, ratio, goal.c_str());
    }
    for (int wide = 0; wide < 2; ++wide) {
      const double signPeak = rows[5 + 2 * wide].measure.peakMiB;
      const double verifyPeak = rows[6 + 2 * wide].measure.peakMiB;
      if (s == 0) {
        signPeaks[wide].first = signPeak;
        verifyPeaks[wide].first = verifyPeak;
      }
      signPeaks[wide].last = signPeak;
      verifyPeaks[wide].last = verifyPeak;
    }
  }

  std::printf("\nPeak memory from %s to %s (goal: flat within 10%%, under 64 MiB: %s)\n",
              Format("%.0f MiB", sizes.front().MiB()).c_str(), Format("%.0f MiB", sizes.back().MiB()).c_str(),
              allUnder ? "met" : "MISSED");
  const char* cores[] = {"1 core", "N cores"};
  for (int wide = 0; wide < 2; ++wide) {
    for (const auto& [what, peaks] : {std::pair<const char*, Peaks>{"ofd sign", signPeaks[wide]},
                                      std::pair<const char*, Peaks>{"ofd verify", verifyPeaks[wide]}}) {
      const double growth = peaks.last / peaks.first - 1;
      std::printf("%-40s %6.1f MiB -> %6.1f MiB  %+6.1f%%  %s\n", (std::string(what) + ", " + cores[wide]).c_str(),
                  peaks.first, peaks.last, growth * 100, growth <= 0.10 ? "met" : "MISSED");
    }
  }
  return 0;
}
